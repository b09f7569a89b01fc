/*
 * Configures APT for the product's sources and answers which package versions APT offers.
 * doConfigure exports the proxy, writes the source lists, imports signing keys, registers i386 on
 * x86_64 hosts, runs apt-get update and checks that some APT source serves the running release.
 * configureSources repeats only the lists, keys and update. Persistent list files and keyrings are
 * registered with the base class so that finish keeps or restores them, while the shared temporary
 * list is deleted by doRemoveTemporarySources. Package lookups parse "apt-cache policy" output:
 * availablePackages is filled in bulk, or a single package is asked for on a cache miss.
 */
#include "installer/DebianAPTConfigurator.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include <boost/regex.hpp>
#include <boost/shared_ptr.hpp>

#include "common/DebPackage.h"
#include "common/Log.h"
#include "common/Messages.h"
#include "common/Opsys.h"
#include "common/POpen.h"
#include "common/SystemCmd.h"
#include "common/error.h"
#include "common/fileops.h"
#include "common/format_message.h"
#include "common/textutils.h"
#include "installer/Build.h"
#include "installer/GpgKeyManager.h"
#include "installer/InstallDeb.h"
#include "installer/Options.h"
#include "installer/Product.h"
#include "installer/Release.h"
#include "installer/SourceManager.h"
#include "installer/SourceZanthApt.h"

namespace {

const Messages messages;

const char APT_CACHE_POLICY[] = "apt-cache policy";

// The candidate version of an "apt-cache policy" line, or "" when the line gives none.
std::string candidateOf(const std::string& line)
{
    // Compiled once per process. regex_match needs the whole line to match, so "Candidate: 1.2-3"
    // yields "1.2-3", and a line with anything before "Candidate:" yields "".
    static const boost::regex candidate("Candidate: (.+)");
    boost::smatch match;
    if (!boost::regex_match(line, match, candidate))
        return "";
    return match[1] == "(none)" ? "(none)" : match[1].str();
}

// The command that asks apt-cache in plain English for the policy of the names.
std::string policyCommand(const std::vector<std::string>& names)
{
    // LANG=C and LC_ALL=C keep the "Candidate:" and "(none)" keywords untranslated so candidateOf
    // can match them. For names {"a", "b"} the command is this prefix, then each name passed
    // through shell_word and followed by a space, then "2>/dev/null", which discards apt-cache's
    // error output.
    std::string command = std::string("env LANG=C LC_ALL=C ") + APT_CACHE_POLICY + " ";
    for (const std::string& name : names)
        command += shell_word(name) + " ";
    return command + "2>/dev/null";
}

// Builds the package record for an APT candidate: the file name is a fixed marker rather than a
// real path, and the type is TYPE_SYSTEM.
const Package* makeAptPackage(const std::string& name, const std::string& version)
{
    DebPackage* package = new DebPackage(name, version);  // handed out for the rest of the process
    package->setFileName("package_from_apt_cache");
    package->setType(Package::TYPE_SYSTEM);
    return package;
}

}  // namespace

// All product list files live here; writeSourceLists throws when the directory is missing.
const char DebianAPTConfigurator::LIST_DIR[] = "/etc/apt/sources.list.d/";
// One file shared by every non-persistent source; each writeSourceLists pass rewrites it, and
// doRemoveTemporarySources deletes it.
const char DebianAPTConfigurator::TEMPORARY_LIST[] = "/etc/apt/sources.list.d/50mk_kitwright.list";

std::string DebianAPTConfigurator::persistentListOf(const std::string& productId)
{
    // One list file per product id, e.g. id "abc" gives "/etc/apt/sources.list.d/abc.list", so all
    // sources of the same product share a file.
    return LIST_DIR + productId + ".list";
}

DebianAPTConfigurator::DebianAPTConfigurator(const std::string& setting, ComponentManager*,
                                             SourceManager* sourceManager, Repository* repository)
    : setting(setting), sourceManager(sourceManager), cdromSourceFound(false), repository(repository)
{
}

Installer* DebianAPTConfigurator::createInstaller(ComponentManager* componentManager)
{
    // The backend receives this configurator; per the base class, the caller owns the returned
    // object.
    return new InstallDeb(repository, componentManager, this);
}

void DebianAPTConfigurator::configureSources()
{
    writeSourceLists();
    configureKeys();
    // apt-get update comes last so it fetches the newly written sources with their keys already in
    // place.
    process_apt_get_update(true);
}

void DebianAPTConfigurator::doConfigure()
{
    // The proxy goes into the environment first so that the apt-get, dpkg and apt-cache children
    // started below inherit it.
    setProxyEnvironment();
    writeSourceLists();
    // From here a later failure still ends in the release's clean-up and rollback.
    configured = true;
    configureKeys();
    // Registering i386 on 64-bit x86 hosts lets APT offer 32-bit packages; it precedes the update
    // so the update also fetches the i386 indexes.
    if (Opsys()->arch == "x86_64")
        registerNewArchitecture("i386");
    process_apt_get_update(true);
    // Runs after the update because it reads the release lines that apt-cache policy reports for
    // the sources just fetched.
    checkSourceForCurrentRelease();
}

void DebianAPTConfigurator::doRemoveTemporarySources()
{
    // Persistent product lists are not touched here; finish decides whether they are kept or
    // restored.
    if (fileops::exists(TEMPORARY_LIST))
        fileops::remove(TEMPORARY_LIST);
}

void DebianAPTConfigurator::writeSourceLists()
{
    if (!fileops::exists(LIST_DIR))
        throw error(E_SYSTEM, REP_LATER, SYS_STABLE, SUPP_MAYBE)
            << "Can't configure APT sources: " << LIST_DIR << " not found.";
    // Local map: each path is truncated and headed only on its first line of this pass, and all
    // streams close when the map goes out of scope at the end of the call.
    sources_files_t files;
    for (const std::shared_ptr<SourceZanthApt>& source : sourceManager->getSourcesOf<SourceZanthApt>()) {
        const boost::shared_ptr<Build> build = source->getLiveBuild();
        const bool persistent = source->isPersistent();
        // Non-persistent sources all land in TEMPORARY_LIST; persistent ones go to the file of
        // their build's product.
        const std::string path = persistent ? persistentListOf(build->getParent()->prod()->id()) : TEMPORARY_LIST;
        const std::string line = source->getSourceLine();
        Log::stream(Log::LEVEL_INFO, true)
            << "add line '" << line << "' to " << (persistent ? "persistent" : "temporary") << " source list '" << path
            << "'";
        // The leading line end puts each source line on its own line after the file's header
        // comment. The lambda only builds the error when a failure happens, so errno still
        // describes the failed open or write.
        appendToSourcesFile(files, path, persistent, "\n" + line, [&path] {
            return error(E_SYSTEM, REP_LATER, SYS_STABLE, SUPP_MAYBE) << "Can't write APT source list " << path;
        });
    }
}

void DebianAPTConfigurator::configureKeys()
{
    // With signature checks skipped, no key is imported and no keyring file is touched.
    if (Options::instance().skipGpgCheck)
        return;
    AptGpgKeyManager keys;
    const std::vector<std::shared_ptr<SourceZanthApt>> sources = sourceManager->getSourcesOf<SourceZanthApt>();
    // Only builds that check signatures need their key; each build appears once even when several
    // sources share it.
    const std::vector<boost::shared_ptr<Build>> builds = signatureCheckedBuilds({sources.begin(), sources.end()});
    // Registered before any keyring is written here, so rollback can restore its prior content or
    // delete it if the run created it.
    addPersistentFile(AptGpgKeyManager::getKeyringPath());
    addPersistentFile(AptGpgKeyManager::getTrustedPartKeyringPath());
    addPersistentFile(AptGpgKeyManager::getLegacyKeyringPath());
    for (const boost::shared_ptr<Build>& build : builds) {
        // A build with gpgcheck but no key is only logged, not treated as an error.
        if (!build->getGpgPublicKey().empty())
            keys.importKey(build->getGpgPublicKey());
        else
            Log::stream(Log::LEVEL_DEBUG, true)
                << "DEBUG: gpg public key for build " << *build
                << " is empty but gpgcheck is enabled: assume the key is installed in master product";
    }
    // The same imported set goes to both keyrings.
    keys.exportKeyring(AptGpgKeyManager::getKeyringPath());
    keys.exportKeyring(AptGpgKeyManager::getTrustedPartKeyringPath());
    keys.removeDuplicateTrustedKeys();
}

void DebianAPTConfigurator::process_apt_get_update(bool echo)
{
    Log::stream(Log::LEVEL_ERROR, true) << messages.get("process_apt_get_update");
    try {
        // A non-zero exit status only logs a warning and the run continues. Only a failure to run
        // the command throws, with the apt-get update message added to the caught error before it
        // is rethrown.
        if (exec_command("apt-get update", echo, false) != 0)
            Log::stream(Log::LEVEL_ERROR, true) << "Warning: there are errors in 'apt-get update'";
    } catch (error& e) {
        e.addMessage(E_SYSTEM, REP_NONE, SYS_STABLE, SUPP_MAYBE) << messages.get("err_aptget_update_exec");
        throw;
    }
}

void DebianAPTConfigurator::registerNewArchitecture(const std::string& arch)
{
    Log::stream(Log::LEVEL_ERROR, true) << format_message(messages.get("dpkg_register_new_arch"), arch.c_str());
    int status;
    try {
        // The architecture is quoted with shell_word before it joins the command line.
        status = exec_command("/usr/bin/dpkg --add-architecture " + shell_word(arch), true, false);
    } catch (error& e) {
        e.addMessage(E_SYSTEM, REP_LATER, SYS_STABLE, SUPP_MAYBE)
            << format_message(messages.get("err_exec_dpkg_arch_register"), arch.c_str());
        throw;
    }
    // Unlike apt-get update, a non-zero dpkg status is fatal.
    if (status != 0)
        throw error(E_SYSTEM, REP_LATER, SYS_STABLE, SUPP_MAYBE)
            << format_message(messages.get("err_dpkg_arch_register"), arch.c_str(), arch.c_str());
}

void DebianAPTConfigurator::checkSourceForCurrentRelease()
{
    const Opsys running;
    Log::stream(Log::LEVEL_DEBUG, true)
        << "DEBUG: checkSourceForCurrentRelease: find source compatible with OS release " << running->version;
    // Matches release lines of apt-cache policy, e.g. " release
    // v=22.04,o=Ubuntu,a=jammy,l=Ubuntu,c=main,b=amd64": the lazy group takes "22.04" up to the
    // first comma, and group 2 keeps the rest for the section search.
    static const boost::regex release("\\s*release.+v=(.+?),(.*)");
    bool found = false;
    std::set<std::string> sections;
    {
        // apt-cache policy with no package names lists every configured source together with its
        // release line.
        SystemCmd policy(APT_CACHE_POLICY);
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, policy.stream)) {
            std::string line = buffer;
            // Tested on every raw chunk before trimming, not only on release lines; the member
            // keeps the result after this call.
            if (line.find("cdrom://") != std::string::npos)
                cdromSourceFound = true;
            // fgets keeps the line end, which would otherwise end up in group 2.
            if (!line.empty() && line.back() == '\n')
                line.pop_back();
            boost::smatch match;
            if (!boost::regex_match(line, match, release))
                continue;
            const std::string version = match[1];
            Log::stream(Log::LEVEL_DEBUG, true) << "DEBUG: checkSourceForCurrentRelease: " << version;
            // One release whose version the running system matches is enough; the remaining lines
            // are still read to collect sections.
            if (running.matches(Opsys("", "", version, "", ""), true))
                found = true;
            const std::string rest = match[2];
            const std::string::size_type at = rest.find("c=");
            if (at != std::string::npos) {
                // The section runs from after "c=" to the next comma, or to the end when no comma
                // follows: rest "o=Ubuntu,a=jammy,l=Ubuntu,c=main,b=amd64" gives "main".
                const std::string section = rest.substr(at + 2, rest.find(',', at) - at - 2);
                Log::stream(Log::LEVEL_DEBUG, true)
                    << "DEBUG: checkSourceForCurrentRelease: add found section '" << section << "'";
                sections.insert(section);
            }
        }
        // A failed command is only logged; the decision rests on the lines already read.
        const int code = policy.wait();
        if (code != 0)
            Log::stream(Log::LEVEL_VERBOSE, true)
                << "Warning: apt-cache policy command failed (" << code << "). Continue.";
    }
    if (!found) {
        std::ostringstream text;
        text << "Not found source for system packages (release " << running->version
             << ") in APT software sources configuration:\n";
        // Runs the command a second time and puts its whole output into the error, so the message
        // lists the configured sources.
        SystemCmd again(APT_CACHE_POLICY);
        char buffer[4096];
        size_t size;
        while ((size = std::fread(buffer, 1, sizeof buffer, again.stream)) > 0)
            text.write(buffer, size);
        again.wait();
        throw error() << text.str();
    }
    // Missing sections only warn, and only Ubuntu and Debian are checked.
    std::vector<const char*> wanted;
    if (running->vendor == "Ubuntu")
        wanted = {"universe", "multiverse"};
    else if (running->vendor == "Debian")
        wanted = {"contrib", "non-free"};
    for (const char* section : wanted)
        if (!sections.count(section))
            Log::stream(Log::LEVEL_ERROR, true) << "Warning: not connected '" << section << "' repository section";
}

void DebianAPTConfigurator::storeAvailable(const std::string& name, const Package* package)
{
    // Overwrites any earlier entry, including the null placeholder set for the name.
    availablePackages[name] = package;
    Log::stream(Log::LEVEL_DEBUG, true) << "prepareAvailablePackagesList package found (" << name << ") : " << *package;
}

void DebianAPTConfigurator::prepareAvailablePackagesList(const std::vector<std::string>& names)
{
    Log::stream(Log::LEVEL_VERBOSE, true) << "DebianAPTConfigurator::prepareAvailablePackagesList()";
    // Every requested name starts as null. Names apt-cache does not report, and all names when the
    // command fails, are then answered as unavailable from the cache without running apt-cache
    // again.
    for (const std::string& name : names)
        availablePackages[name] = nullptr;
    const std::string command = policyCommand(names);
    Log::stream(Log::LEVEL_DEBUG, true) << "DEBUG: prepareAvailablePackagesList cmd = " << command;
    try {
        // A header is a whole line of non-space characters ending in a colon, e.g. "libfoo:i386:"
        // sets current to "libfoo:i386"; indented lines and lines containing spaces never match.
        static const boost::regex header("^(\\S+):");
        std::string current;
        for (const std::string& line : get_command_output(command)) {
            boost::smatch match;
            if (boost::regex_match(line, match, header)) {
                current = match[1];
                continue;
            }
            const std::string candidate = candidateOf(line);
            if (candidate.empty())
                continue;
            // With no candidate, current is cleared so that nothing read before the next header is
            // stored under this package.
            if (candidate == "(none)") {
                current.clear();
                continue;
            }
            // The architecture suffix is dropped: "libfoo:i386" gives key "libfoo", and the
            // package is stored under both names. A name without a colon is stored once.
            const std::string key = current.substr(0, current.find(':'));
            const Package* package = makeAptPackage(key, candidate);
            storeAvailable(key, package);
            if (current != key)
                storeAvailable(current, package);
        }
    } catch (const error& e) {
        // Failure is only logged; the null placeholders stay in place.
        Log::stream(Log::LEVEL_DEBUG, true) << "prepareAvailablePackagesList failed: " << e.getText();
    }
}

const Package* DebianAPTConfigurator::doGetAvailablePackage(const std::string& name)
{
    // A cached null is returned as it is, so a name seeded by prepareAvailablePackagesList is
    // never asked about again.
    const auto cached = availablePackages.find(name);
    if (cached != availablePackages.end()) {
        if (cached->second)
            Log::stream(Log::LEVEL_DEBUG, true)
                << "DEBUG DebianAPTConfigurator package '" << name << "' is available from cache: " << *cached->second;
        else
            Log::stream(Log::LEVEL_DEBUG, true)
                << "DEBUG DebianAPTConfigurator package '" << name << "' is present in cache but NULL";
        return cached->second;
    }
    Log::stream(Log::LEVEL_DEBUG, true) << "DEBUG doGetAvailablePackage package not found in cache : " << name;
    try {
        // On a miss, only the first Candidate line decides. The result is not stored in
        // availablePackages, so a later miss for the same name runs apt-cache again.
        for (const std::string& line : get_command_output(policyCommand({name}))) {
            const std::string candidate = candidateOf(line);
            if (candidate.empty())
                continue;
            // "(none)" means APT knows the package but has no installable version.
            if (candidate == "(none)")
                break;
            Log::stream(Log::LEVEL_VERBOSE, true)
                << "Package " << name << " with version '" << candidate << "' is available from apt";
            return makeAptPackage(name, candidate);
        }
        Log::stream(Log::LEVEL_VERBOSE, true) << "Package " << name << " not found in apt-cache";
        return nullptr;
    } catch (const error&) {
        // Any command error is replaced by a new error that names the package.
        throw error(E_SYSTEM, REP_NONE, SYS_STABLE, SUPP_MAYBE)
            << format_message(messages.get("err_deb_info_apt_cache"), name.c_str());
    }
}
