/*
 * Holds the part of configuring that is the same for every package system: it guards the call
 * order with the configured flag and keeps the persistent files a subclass changes restorable.
 * configure or configureVariant runs the subclass's set-up once. checkConfiguration and
 * getAvailablePackage require that set-up, and removeTemporarySources and finish do nothing
 * without it. Each persistent file is copied to a ".kw_back" backup before its first change.
 * finish deletes the backups when setCommitChanges was called; otherwise it puts them back and
 * removes files that had none.
 */
#include "installer/SystemSpecificConfigurator.h"

#include <algorithm>
#include <cstdlib>

#include "common/Downloader.h"
#include "common/Log.h"
#include "common/Messages.h"
#include "common/error.h"
#include "common/fileops.h"
#include "installer/Build.h"
#include "installer/SourceZanth.h"

namespace {

const Messages messages;

// The copy of a persistent file from before the run.
std::string backupOf(const std::string& path)
{
    // E.g. "/etc/apt/sources.list.d/x.list" is kept as "/etc/apt/sources.list.d/x.list.kw_back".
    return path + ".kw_back";
}

}  // namespace

SystemSpecificConfigurator::SystemSpecificConfigurator() : configured(false), commitChanges(false), checkDone(false) {}

SystemSpecificConfigurator::~SystemSpecificConfigurator() {}

void SystemSpecificConfigurator::prepareAvailablePackagesList(const std::vector<std::string>&) {}

std::string SystemSpecificConfigurator::doCheckConfiguration()
{
    return "";
}

void SystemSpecificConfigurator::doConfigureVariant() {}

void SystemSpecificConfigurator::configure()
{
    // configure and configureVariant share the flag, so only one of them runs, and only once.
    if (configured)
        throw KW_INTERNAL_ERROR();
    doConfigure();
    // Set only after success, unless the subclass set it earlier; a set-up that throws before that
    // leaves removeTemporarySources and finish without effect.
    configured = true;
}

void SystemSpecificConfigurator::configureVariant()
{
    if (configured)
        throw KW_INTERNAL_ERROR();
    doConfigureVariant();
    configured = true;
}

std::string SystemSpecificConfigurator::checkConfiguration()
{
    if (!configured)
        throw KW_INTERNAL_ERROR();
    // checkDone, not an empty text, marks the cached result, so an empty answer is not recomputed.
    if (!checkDone) {
        checkText = doCheckConfiguration();
        checkDone = true;
    }
    return checkText;
}

const Package* SystemSpecificConfigurator::getAvailablePackage(const std::string& name)
{
    if (!configured)
        throw error(E_INTERNAL, REP_NONE, SYS_STABLE, SUPP_NEED) << messages.get("err_sysconf_init");
    return doGetAvailablePackage(name);
}

void SystemSpecificConfigurator::removeTemporarySources()
{
    if (configured)
        doRemoveTemporarySources();
}

void SystemSpecificConfigurator::finish()
{
    if (configured)
        doFinish();
}

void SystemSpecificConfigurator::setCommitChanges()
{
    Log::stream(Log::LEVEL_DEBUG, true) << "SystemSpecificConfigurator: set commitChanges flag = true";
    commitChanges = true;
}

void SystemSpecificConfigurator::rollback()
{
    Log::stream(Log::LEVEL_DEBUG, true) << "SystemSpecificConfigurator: rollback";
    // Clearing the flag makes doFinish take the rollback branch even after setCommitChanges.
    commitChanges = false;
    finish();
}

void SystemSpecificConfigurator::doFinish()
{
    if (commitChanges)
        commitPersistentConfiguration();
    else
        rollbackPersistentConfiguration();
}

void SystemSpecificConfigurator::addPersistentFile(const std::string& path)
{
    // A second registration returns at once, so the backup keeps the content from before the first
    // change rather than a later state.
    if (!persistentFiles.insert(path).second)
        return;
    const std::string backup = backupOf(path);
    // An existing backup is kept, since it holds the state from before an interrupted earlier run.
    // A file that does not exist gets no backup, which rollback reads as created by the run.
    if (fileops::exists(path) && !fileops::exists(backup))
        fileops::copy_file(path, backup);
}

void SystemSpecificConfigurator::appendToSourcesFile(sources_files_t& files, const std::string& path, bool persistent,
                                                     const std::string& text, const sources_failure_t& failure)
{
    // operator[] inserts an empty pointer on a path's first use, which the check below replaces
    // with the opened stream.
    std::unique_ptr<std::ofstream>& file = files[path];
    if (!file) {
        if (persistent)
            addPersistentFile(path);
        // Truncation drops the old content; for persistent files the backup was taken just above.
        file.reset(new std::ofstream(path, std::ios::out | std::ios::trunc));
        if (!*file)
            throw failure();
        *file << (persistent ? "## Persistent repositories for Zanth Products."
                             : "## Temporary repositories used by Zanth Installer during installation or update.");
    }
    *file << text;
    // Flushing after every append makes a write error surface here, at the call that caused it.
    if (!file->flush())
        throw failure();
}

void SystemSpecificConfigurator::commitPersistentConfiguration()
{
    Log::stream(Log::LEVEL_DEBUG, true) << "SystemSpecificConfigurator: commit persistent configuration";
    for (const std::string& path : persistentFiles) {
        const std::string backup = backupOf(path);
        // Commit keeps the files as changed and only drops the backups.
        if (fileops::exists(backup))
            fileops::remove(backup);
    }
    persistentFiles.clear();
}

void SystemSpecificConfigurator::rollbackPersistentConfiguration()
{
    Log::stream(Log::LEVEL_DEBUG, true) << "SystemSpecificConfigurator: rollback persistent configuration";
    for (const std::string& path : persistentFiles) {
        const std::string backup = backupOf(path);
        // Renaming the backup over the file restores its content from before the run.
        if (fileops::exists(backup))
            fileops::rename(backup, path);
        else
            fileops::remove(path);  // the run created it
    }
    // Settled: a later finish must not take the restored files for ones the run created.
    persistentFiles.clear();
}

void SystemSpecificConfigurator::setProxyEnvironment()
{
    const Downloader::Proxy& proxy = Downloader::getProxy();
    // Without a proxy host nothing is set, and any inherited http_proxy stays as it is.
    if (proxy.host.empty())
        return;
    std::string value = "http://";
    if (!proxy.user.empty())
        value += proxy.user + ":" + proxy.password + "@";
    value += proxy.host + ":" + std::to_string(proxy.port);
    if (setenv("http_proxy", value.c_str(), 1) != 0)
        Log::stream(Log::LEVEL_ERROR, true) << messages.get("err_set_proxyvar");
}

std::vector<boost::shared_ptr<Build>> SystemSpecificConfigurator::signatureCheckedBuilds(
    const std::vector<std::shared_ptr<SourceZanth>>& sources)
{
    std::vector<boost::shared_ptr<Build>> builds;
    for (const std::shared_ptr<SourceZanth>& source : sources) {
        const boost::shared_ptr<Build> build = source->getLiveBuild();
        // Builds are compared by pointer, so a Build object shared by several sources is kept
        // once, at the place of its first source.
        if (build->getGpgCheck() && std::find(builds.begin(), builds.end(), build) == builds.end())
            builds.push_back(build);
    }
    return builds;
}
