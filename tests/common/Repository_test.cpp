/*
 * Tests the package repository: adding packages directly or by reading cache records through a
 * text-backed source, lookups by name, version and provide, the obsoletes, conflicts and requires
 * indexes, removal and purging, copies, kept sources, source loading, downloads and the statistics
 * dump. Helper functions build cache records and packages, and turn ranges into pointer vectors so
 * expectations compare whole sequences. Most cases name packages by their position in getPackages,
 * so the order in which records are read matters. Cases that set log levels, signal or progress
 * state, or touch files run in a child process and compare its captured stdout and stderr.
 */
#include "common/Repository.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/DependencyFile.h"
#include "common/Log.h"
#include "common/Messages.h"
#include "common/PackagesProgress.h"
#include "common/Progress.h"
#include "common/Source.h"
#include "common/error.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/printed.h"

namespace {

// A source that feeds the repository cache records given as text, and records what is asked of it.
class TextSource : public Source {
public:
    // `records` feeds each brief read and `downloadable` answers isDownloadable. Constructing the
    // source is enough for the repository to list it, as the getSources checks in the source tests
    // show.
    explicit TextSource(Repository* repository, const std::string& records = "", bool downloadable = false)
        : Source(repository), records(records), downloadable(downloadable)
    {
    }

    void readSystemPackagesBrief() override
    {
        // The counter lets tests tell a real read from a load call that was skipped because the
        // source was already loaded.
        ++brief_reads;
        // Reads the member at call time, so a test can change `records` between a failed load and
        // its retry.
        read(records);
    }
    void readPackagesFull() override
    {
        ++full_reads;
        // `full_records` is empty unless a test sets it, so a full load otherwise adds no records.
        read(full_records);
    }
    bool isDownloadable() const override { return downloadable; }
    // Keeps only the names asked for, in call order, so the download test can check which packages
    // reached this source and in what order.
    void downloadPackage(Package* pkg) override { downloaded.push_back(pkg->getName().c_str()); }

    // Reads records into the repository as installed packages of this source.
    void read(const std::string& text, Repository::dups_mode_t mode = Repository::DUPS_APPEND)
    {
        // fmemopen reads the string's own buffer, so `text` must stay alive for the whole read.
        // The const_cast only satisfies fmemopen's signature, because the stream is opened
        // read-only.
        readInstalledFromFile(fmemopen(const_cast<char*>(text.data()), text.size(), "r"), mode);
    }

    // Public and mutable, so a test can replace what the next brief load or reload will read.
    std::string records;
    std::string full_records;
    bool downloadable;
    // Count calls to the two read hooks, not the records they add.
    int brief_reads = 0;
    int full_reads = 0;
    // Holds names as plain strings, so the list stays readable after the repository and its
    // packages are gone.
    std::vector<std::string> downloaded;
};

// A cache record of an rpm package; `extra` holds the multi-tag lines.
std::string record(const std::string& name, const std::string& version, const std::string& arch = "x86_64",
                   const std::string& extra = "")
{
    // For example, record("foo", "1.0") gives "N:foo\nV:1.0\nA:x86_64\nX:\n". Any `extra` lines go
    // before the closing "X:" line.
    return "N:" + name + "\nV:" + version + "\nA:" + arch + "\n" + extra + "X:\n";
}

Package* package(Repository& repository, const std::string& name, const std::string& version,
                 Package::type_t type = 's', const std::string& arch = "x86_64")
{
    // Type 's' is the default, the type that getInstalledPackage picks out in the lookup tests.
    // The package is added with no source.
    Package* pkg = new Package(name, version);
    pkg->setType(type);
    pkg->setArch(arch);
    repository.addPackage(pkg, nullptr);
    return pkg;
}

std::vector<const Package*> names(const Repository::package_range_t& range)
{
    // Keeps the range's own order, so comparing against a vector also checks the index order.
    return std::vector<const Package*>(range.begin(), range.end());
}

template <typename Range>
std::vector<const Package*> targets(const Range& range)
{
    // Relation ranges hold pairs. Only the second member, the related package, is kept, in range
    // order.
    std::vector<const Package*> result;
    for (const auto& pair : range)
        result.push_back(pair.second);
    return result;
}

std::string dependencies(const Package* pkg)
{
    std::ostringstream out;
    // The loop ends when getRequire returns an empty pointer. Requires are printed before
    // provides, for example "R:libz;P:full;" for one of each.
    for (uint32_t i = 0; boost::shared_ptr<Dependency> dep = pkg->getRequire(i); ++i)
        dep->print(out << "R:") << ";";
    for (uint32_t i = 0; boost::shared_ptr<Dependency> dep = pkg->getProvide(i); ++i)
        dep->print(out << "P:") << ";";
    return out.str();
}

size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    // Each search restarts one character after the last hit, so overlapping hits count:
    // count("aaa", "aa") is 2. Tests use this to check that a log message appears exactly once.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(RepositoryAddTest, SameObjectOnceOtherObjectsAlways)
{
    Repository repository;
    TextSource source(&repository);
    Package* first = new Package("foo", "1.0");
    // Adding a package with a source sets that source as the package's owner.
    EXPECT_TRUE(repository.addPackage(first, &source));
    EXPECT_EQ(first->getSource(), &source);
    // The same object is refused a second time, and its source is not reset to nullptr.
    EXPECT_FALSE(repository.addPackage(first, nullptr));
    EXPECT_EQ(first->getSource(), &source);
    Package* twin = new Package("foo", "1.0");
    // An equal name and version in a separate object is still accepted.
    EXPECT_TRUE(repository.addPackage(twin, nullptr));
    EXPECT_EQ(repository.getPackages(), (Repository::packages_t{first, twin}));
    // The list keeps insertion order, but the name index puts the later of two equal versions
    // first.
    EXPECT_EQ(names(repository.findByName("foo")), (std::vector<const Package*>{twin, first}));
}

// Reading "foo 1.0" (and a "bar" beside it) over a listed "foo 1.0" of the reading's source or of another one.
TEST(RepositoryAddFromCacheTest, DuplicateModes)
{
    struct Case {
        // The mode passed to the second read; `same_source` says whether that read's source also
        // owns the listed package.
        Repository::dups_mode_t mode;
        bool same_source;
        const char* arch;
        bool replaced;  // the listed package gave its place to the record's package
        // Expected list size after the second read. For example, DUPS_APPEND keeps the listed foo
        // and adds the new foo and bar (3), while DUPS_KEEP drops the record's foo (2).
        size_t size;
    };
    // A record with another architecture never matches, so even DUPS_KEEP and DUPS_REPLACE end
    // with 3 packages. DUPS_REPLACE_SAME_SOURCE replaces only when one source owns both.
    const Case cases[] = {
        {Repository::DUPS_APPEND, true, "x86_64", false, 3},
        {Repository::DUPS_KEEP, true, "x86_64", false, 2},
        {Repository::DUPS_KEEP, false, "x86_64", false, 2},
        {Repository::DUPS_KEEP, true, "i686", false, 3},
        {Repository::DUPS_REPLACE_SAME_SOURCE, true, "x86_64", true, 2},
        {Repository::DUPS_REPLACE_SAME_SOURCE, false, "x86_64", false, 3},
        {Repository::DUPS_REPLACE, false, "x86_64", true, 2},
        {7, false, "x86_64", true, 2},
        {Repository::DUPS_REPLACE, false, "i686", false, 3},
    };
    for (const Case& c : cases) {
        // All cases share one loop, so the trace labels each failure with the case's fields.
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " same source " << c.same_source << " " << c.arch);
        Repository repository;
        TextSource reader(&repository), other(&repository);
        TextSource& owner = c.same_source ? reader : other;
        // The listed foo carries only "P:brief", so its dependency text shows whether the record's
        // lists reached it.
        owner.read(record("foo", "1.0", "x86_64", "P:brief\n"));
        Package* listed = repository.getPackages().at(0);

        // bar follows the matching foo, so it always ends the list whether or not foo took a new
        // place.
        reader.read(record("foo", "1.0", c.arch, "R:libz\nP:full\n") + record("bar", "2"), c.mode);
        const Repository::packages_t& list = repository.getPackages();
        ASSERT_EQ(list.size(), c.size);
        EXPECT_EQ(list.back()->getName(), PooledString("bar"));
        EXPECT_EQ(list[0] == listed, !c.replaced);
        if (c.replaced) {
            // The package that takes the place belongs to the reading source even when another
            // source owned the listed one.
            EXPECT_EQ(list[0]->getSource(), &reader);
            EXPECT_EQ(list[0]->getType(), 's');
            // The replaced object still serves its holders, with the record's lists.
            EXPECT_EQ(dependencies(listed), "R:libz;P:full;");
            EXPECT_EQ(dependencies(list[0]), "R:libz;P:full;");
        } else {
            EXPECT_EQ(dependencies(listed), "P:brief;");
        }
    }
}

TEST(RepositoryAddFromCacheTest, RecordsOfOneReadingNeverMatchEachOther)
{
    Repository repository;
    TextSource source(&repository);
    // DUPS_KEEP compares records only with packages listed before the read, so two equal records
    // in one read both stay.
    source.read(record("foo", "1.0") + record("foo", "1.0"), Repository::DUPS_KEEP);
    EXPECT_EQ(repository.getPackages().size(), 2u);
}

TEST(RepositoryAddFromCacheTest, SecondMatchOfOneReadingReplacesTheFirstReplacement)
{
    Repository repository;
    TextSource source(&repository);
    source.read(record("foo", "1.0"));
    Package* listed = repository.getPackages().at(0);
    // Both records match the listed foo. The second replaces the first replacement, so one package
    // remains.
    source.read(record("foo", "1.0", "x86_64", "P:first\n") + record("foo", "1.0", "x86_64", "P:second\n"),
                Repository::DUPS_REPLACE);
    ASSERT_EQ(repository.getPackages().size(), 1u);
    EXPECT_NE(repository.getPackages()[0], listed);
    EXPECT_EQ(dependencies(repository.getPackages()[0]), "P:second;");
    // The first listed object ends up with the last record's lists, not the first record's.
    EXPECT_EQ(dependencies(listed), "P:second;");
}

TEST(RepositoryAddFromCacheTest, PackagesBeforeABadRecordStayAndAreFound)
{
    Repository repository;
    TextSource source(&repository);
    source.read(record("foo", "1.0"));
    // This lookup builds the name index before the failing read, so the later lookup checks that
    // the index is refreshed even though the read threw.
    EXPECT_EQ(names(repository.findByName("bar")).size(), 0u);  // the name index is current now
    // The second record has no version or architecture line. The read throws after bar has already
    // been added.
    EXPECT_THROW(source.read(record("bar", "2") + "N:baz\nX:\n"), error);
    ASSERT_EQ(repository.getPackages().size(), 2u);
    EXPECT_EQ(names(repository.findByName("bar")).size(), 1u);
}

TEST(RepositoryAddFromCacheTest, WhiteSpaceBetweenRecordsAndAtTheEnd)
{
    Repository repository;
    TextSource source(&repository);
    // Leading spaces, blank lines between records and trailing newlines are all skipped.
    source.read("\n  " + record("foo", "1.0") + "\n\t\n" + record("bar", "2") + "\n\n");
    ASSERT_EQ(repository.getPackages().size(), 2u);
    EXPECT_EQ(printed(repository.getPackages()[1]), "bar-2.x86_64");
}

TEST(RepositoryAddFromCacheTest, InterruptedBetweenRecords)
{
    // Runs in a child process so that the received-signal state set below stays out of other
    // tests.
    const ChildResult result = runInChild(
        [] {
            Repository repository;
            TextSource source(&repository);
            // Marks SIGTERM as received before the read starts. The read then throws Interrupted
            // before any record is added, so the expected output holds SIGTERM's number and zero
            // packages.
            Progress().signalReceived(SIGTERM);
            try {
                source.read(record("foo", "1.0"));
            } catch (const Progress::Interrupted& e) {
                std::cout << "interrupted " << e.signal << " " << repository.getPackages().size();
            }
            return 0;
        },
        privateProgressOptions());
    EXPECT_EQ(result.out, "interrupted 15 0") << result.err;
}

TEST(RepositoryLookupTest, IndexOrderAndTieBreaks)
{
    Repository repository;
    // The 'b' package is added last yet is listed first by the name index. The 's' packages
    // follow, newest first, and the later of the two equal versions comes first.
    Package* old = package(repository, "foo", "1.0");
    Package* high_first = package(repository, "foo", "2.0");
    Package* high_later = package(repository, "foo", "2.0");
    Package* mid = package(repository, "foo", "1.5", 'b');
    package(repository, "other", "9.0");

    EXPECT_EQ(names(repository.findByName("foo")), (std::vector<const Package*>{mid, high_later, high_first, old}));
    // findNewest skips mid because 1.5 is lower than 2.0, and takes the index's first 2.0.
    EXPECT_EQ(repository.findNewest("foo"), high_later);
    // getInstalledPackage returns the earlier-added 2.0, unlike findNewest, which returns the
    // later one.
    EXPECT_EQ(repository.getInstalledPackage("foo"), high_first);
    EXPECT_EQ(repository.findNewer(old), high_later);
    // An equal version is not newer, so neither 2.0 package has a newer one.
    EXPECT_EQ(repository.findNewer(high_first), nullptr);
    EXPECT_EQ(repository.findNewer(high_later), nullptr);
    EXPECT_EQ(repository.findNewest("missing"), nullptr);
    EXPECT_EQ(repository.getInstalledPackage("missing"), nullptr);

    struct NotInstalled : Package::Predicate {
        // Keeps every package whose type is not 's', which leaves only mid among the foo packages.
        bool operator()(const Package* pkg) const override { return pkg->getType() != 's'; }
    };
    EXPECT_EQ(repository.findNewestMatching("foo", NotInstalled()), mid);

    // The two versions differ only by an explicit epoch of 0, and findPackage treats them as
    // unequal.
    const Version two("2.0"), two_epoch("0:2.0");
    EXPECT_EQ(repository.findPackage("foo", &two, "x86_64"), high_later);
    // findPackage needs the architecture to match as well as the version.
    EXPECT_EQ(repository.findPackage("foo", &two, "i686"), nullptr);
    EXPECT_EQ(repository.findPackage("foo", &two_epoch, "x86_64"), nullptr);
}

TEST(RepositoryLookupTest, InstalledPackageAmongOthers)
{
    Repository repository;
    package(repository, "foo", "3.0", 'b');
    // A 'b' package is never taken as the installed one, even when it is the only candidate.
    EXPECT_EQ(repository.getInstalledPackage("foo"), nullptr);
    Package* installed = package(repository, "foo", "1.0");
    package(repository, "foo", "4.0", 'u');
    // The newer 'u' package is passed over as well, so only the 's' type counts.
    EXPECT_EQ(repository.getInstalledPackage("foo"), installed);
}

TEST(RepositoryLookupTest, ProvidersAndTheNewestProvider)
{
    Repository repository;
    TextSource source(&repository);
    // The provide of "mail-transport-agent-light" shows that matching needs the whole name, not a
    // prefix. mta-c's "/usr/sbin/sendmail" provide carries a mode line.
    source.read(record("mta-a", "1.0", "x86_64", "P:mail-transport-agent\n") +
                record("mta-b", "3.0", "x86_64", "P:mail-transport-agent\n") +
                record("mta-c", "3.0", "x86_64", "P:mail-transport-agent\nP:/usr/sbin/sendmail\nm:33261\n") +
                record("other", "5.0", "x86_64", "P:mail-transport-agent-light\n"));
    const Repository::packages_t& list = repository.getPackages();
    // mta-b and mta-c are both 3.0, and the earlier one in the list wins.
    EXPECT_EQ(repository.findNewestProvider("mail-transport-agent"), list[1]);
    EXPECT_EQ(repository.findNewestProvider("nothing"), nullptr);
    EXPECT_EQ(repository.findNewestProvider("/usr/sbin/sendmail"), nullptr);  // a file, not a name

    // The dependency is created through list[0], but findProviders answers it from the
    // repository's own index.
    boost::shared_ptr<Dependency> file = list[0]->createDependency("/usr/sbin/sendmail");
    Repository::provides_range_t providers = repository.findProviders(file);
    ASSERT_EQ(providers.size(), 1u);
    EXPECT_EQ(providers.front()->getOwner(), list[2]);

    boost::shared_ptr<Dependency> wanted = list[0]->createDependency("mail-transport-agent >= 2");
    providers = repository.findProviders(wanted);
    ASSERT_EQ(providers.size(), 3u);  // candidates, satisfying or not, in list order
    EXPECT_EQ(providers[0]->getOwner(), list[0]);
    EXPECT_EQ(providers[2]->getOwner(), list[2]);
}

TEST(RepositoryListTest, RemoveNonSystemPackagesKeepsOrder)
{
    Repository repository;
    // The default type 's' survives removeNonSystemPackages. The 'b' and 'd' packages below do
    // not.
    Package* a = package(repository, "a", "1");
    package(repository, "b", "1", 'b');
    Package* c = package(repository, "c", "1");
    package(repository, "d", "1", 'd');
    // This query builds the name index first, so the check after removal proves the index is
    // refreshed.
    EXPECT_EQ(names(repository.findByName("b")).size(), 1u);
    repository.removeNonSystemPackages();
    EXPECT_EQ(repository.getPackages(), (Repository::packages_t{a, c}));
    EXPECT_EQ(names(repository.findByName("b")).size(), 0u);
}

TEST(RepositoryListTest, PurgeLeavesCurrentIndexesAsTheyWere)
{
    Repository repository;
    TextSource source(&repository);
    Package* a = package(repository, "a", "1");
    Package* b = package(repository, "b", "1");
    EXPECT_EQ(names(repository.findByName("b")).size(), 1u);
    // Setting type 'z' by hand is enough for purgeDroppedPackages to take b out of the list.
    b->setType('z');
    repository.purgeDroppedPackages();
    EXPECT_EQ(repository.getPackages(), (Repository::packages_t{a}));
    // Only the next change of the list makes the index forget it.
    EXPECT_EQ(names(repository.findByName("b")), (std::vector<const Package*>{b}));
    package(repository, "c", "1");
    // Adding c changes the list, so this query rebuilds the name index without b.
    EXPECT_EQ(names(repository.findByName("b")).size(), 0u);
}

TEST(RepositoryRemoverTest, OncePerNameAndArchitecture)
{
    // Runs in a child process because it sets the global console log level and reads the messages
    // from stderr.
    const ChildResult result = runInChild([] {
        Log::consoleLevel = 3;
        Repository repository;
        TextSource source(&repository, record("foo", "1.0", "x86_64", "P:foo = 1.0\n"));
        // Loads the source's brief records, so the installed foo is list[0].
        source.loadBrief();
        Package* installed = repository.getPackages().at(0);
        Package* remover = repository.addRemoverFor("foo", "");
        Package* again = repository.addRemoverFor("foo", "");
        Package* i686 = repository.addRemoverFor("foo", "i686");
        // Expected trace: "11" from the two comparisons, the printed names, the remover's type 'd'
        // joined to its file name, then 1 for the remover obsoleting exactly the installed foo, 2
        // obsoleters of the installed foo, and 3 packages listed.
        std::cout << (remover == again) << (remover != i686) << "|" << printed(remover) << "|" << printed(i686) << "|"
                  << remover->getType() << remover->getFileName() << "|" << i686->getFileName() << "|"
                  << (targets(repository.getObsoletedBy(remover)) == std::vector<const Package*>{installed})
                  << (targets(repository.getObsoleters(installed)).size()) << "|" << repository.getPackages().size();
        return 0;
    });
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out,
              "11|dummy_obsoleter_foo-0.0|dummy_obsoleter_foo_i686-0.0.i686|ddummy_remover_for_foo|"
              "dummy_remover_for_foo_i686|12|3");
    // The repeated call returns the existing remover and logs nothing, so each message appears
    // once.
    EXPECT_EQ(count(result.err, "addRemoverFor: add package for obsolete foo\n"), 1u);
    EXPECT_EQ(count(result.err, "addRemoverFor: add package for obsolete foo:i686\n"), 1u);
}

TEST(RepositoryRemoverTest, RemoversOutsideTheListAreMadeAfresh)
{
    Repository repository;
    TextSource source(&repository, record("foo", "1.0", "x86_64", "P:foo = 1.0\n"));
    source.loadBrief();
    Package* installed = repository.getPackages().at(0);
    Package* remover = repository.addRemoverFor("foo", "");
    EXPECT_EQ(targets(repository.getObsoletedBy(remover)), (std::vector<const Package*>{installed}));
    // The remover has type 'd', so this removes it, and the next addRemoverFor call builds a new
    // object.
    repository.removeNonSystemPackages();
    Package* fresh = repository.addRemoverFor("foo", "");
    EXPECT_NE(fresh, remover);
    package(repository, "bar", "1.0", 'b');  // any change makes the next query rebuild the links
    EXPECT_EQ(targets(repository.getObsoletedBy(fresh)), (std::vector<const Package*>{installed}));
}

TEST(RepositoryRemoverTest, RequirerForTheNewestVersion)
{
    Repository repository;
    package(repository, "foo", "1.0");
    package(repository, "foo", "2:1.5-3");
    Package* versioned = repository.addRequirerFor("comp", "foo", true);
    Package* plain = repository.addRequirerFor("comp", "foo", false);
    Package* unknown = repository.addRequirerFor("comp", "bar", true);
    // Unlike removers, requirers are never reused: each call adds a new package.
    EXPECT_NE(repository.addRequirerFor("comp", "foo", false), plain);
    // The printed version stays the same whichever foo version is required.
    EXPECT_EQ(printed(versioned), "dummy_requirer_foo-1.2.3");
    EXPECT_EQ(versioned->getType(), 'd');
    EXPECT_EQ(versioned->getFileName(), "dummy_package_of_comp_comp_for_require_foo");
    EXPECT_EQ(dependencies(versioned), "R:foo = 2:1.5-3;");
    EXPECT_EQ(dependencies(plain), "R:foo;");
    EXPECT_EQ(dependencies(unknown), "R:bar;");
    // Two foo packages plus four requirers; the unknown name "bar" still gets a requirer with a
    // plain requirement.
    EXPECT_EQ(repository.getPackages().size(), 6u);
}

TEST(RepositoryRelationTest, ObsoletesAndConflicts)
{
    Repository repository;
    TextSource source(&repository);
    // foo 2.0 obsoletes "foo < 2.0", which matches foo 1.0, and "oldfoo". selfish conflicts with
    // its own provide and with "foo > 1.5".
    source.read(record("foo", "2.0", "x86_64", "P:foo = 2.0\nO:foo < 2.0\nO:oldfoo\n") +
                record("foo", "1.0", "x86_64", "P:foo = 1.0\n") + record("oldfoo", "0.9", "x86_64", "P:oldfoo\n") +
                record("selfish", "1", "x86_64", "P:feature\nC:feature\nC:foo > 1.5\n"));
    const Repository::packages_t& list = repository.getPackages();
    const Package* foo2 = list[0];
    const Package* foo1 = list[1];
    const Package* oldfoo = list[2];
    const Package* selfish = list[3];

    // A package never obsoletes one of its own name.
    EXPECT_EQ(targets(repository.getObsoletedBy(foo2)), (std::vector<const Package*>{oldfoo}));
    EXPECT_EQ(targets(repository.getObsoleters(oldfoo)), (std::vector<const Package*>{foo2}));
    EXPECT_EQ(repository.findObsoleter(oldfoo), foo2);
    // foo 1.0 matches "foo < 2.0" but shares foo 2.0's name, so it has no obsoleter.
    EXPECT_EQ(repository.findObsoleter(foo1), nullptr);

    // Declared conflicts know no such exception.
    EXPECT_EQ(targets(repository.getConflicts(selfish)), (std::vector<const Package*>{selfish, foo2}));
    EXPECT_TRUE(repository.conflicts(selfish, selfish));
    EXPECT_TRUE(repository.conflicts(selfish, foo2));
    // Conflicts are checked in the declared direction only. foo 2.0 declares none, so it does not
    // conflict with selfish.
    EXPECT_FALSE(repository.conflicts(foo2, selfish));
    EXPECT_FALSE(repository.conflicts(selfish, foo1));
    // The back-conflict index runs the other way: it lists who declared a conflict with foo 2.0.
    EXPECT_EQ(targets(repository.getBackConflicts(foo2)), (std::vector<const Package*>{selfish}));
}

TEST(RepositoryRelationTest, FileConflicts)
{
    const std::string md5a = "0123456789abcdef0123456789abcdef";
    const std::string md5b = "fedcba9876543210fedcba9876543210";
    // Builds a file provide with a mode line and a "5:" digest line. The mode is an octal literal
    // in the call, printed here in decimal.
    auto file = [](const std::string& path, int mode, const std::string& digest) {
        return "P:" + path + "\nm:" + std::to_string(mode) + "\n5:" + digest + "\n";
    };
    // Runs in a child process because it raises the global log level and counts warnings on
    // stderr.
    const ChildResult result = runInChild([&] {
        Log::consoleLevel = 3;
        Repository repository;
        TextSource source(&repository);
        // lib 1.0 and lib 2.0 for x86_64 differ in digest but share name and architecture. The
        // i686 lib does not, and same has lib 1.0's digest.
        source.read(
            record("lib", "1.0", "x86_64", file("/usr/lib/a.so", 0100644, md5a)) +
            record("lib", "2.0", "x86_64", file("/usr/lib/a.so", 0100644, md5b)) +
            record("lib", "2.0", "i686", file("/usr/lib/a.so", 0100644, md5b)) +
            record("fork", "1.0", "x86_64", file("/usr/lib/a.so", 0100644, md5b) + file("/usr/lib", 040755, "")) +
            record("same", "1.0", "x86_64", file("/usr/lib/a.so", 0100644, md5a) + file("/usr/lib", 040755, "")));
        const Repository::packages_t& list = repository.getPackages();
        for (const Package* pkg : list) {
            std::cout << printed(pkg) << ":";
            for (const Package* other : targets(repository.getConflicts(pkg)))
                std::cout << " " << printed(other);
            std::cout << "\n";
        }
        return 0;
    });
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // Two versions of one name and architecture are an upgrade, not a conflict; equal digests agree.
    EXPECT_EQ(result.out,
              "lib-1.0.x86_64: lib-2.0.i686 fork-1.0.x86_64\n"
              "lib-2.0.x86_64: same-1.0.x86_64\n"
              "lib-2.0.i686: lib-1.0.x86_64 same-1.0.x86_64\n"
              "fork-1.0.x86_64: lib-1.0.x86_64 same-1.0.x86_64\n"
              "same-1.0.x86_64: lib-2.0.x86_64 lib-2.0.i686 fork-1.0.x86_64\n");
    // Each conflicting pair warns once from each side. Five pairs appear in the expected output,
    // which gives the 10 warnings counted below.
    EXPECT_EQ(count(result.err,
                    "Warning: packages conflict by files detected: package fork-1.0.x86_64\n"
                    "  conflict with package lib-1.0.x86_64\n"
                    "  both have file /usr/lib/a.so with different md5 sum.\n"),
              1u);
    EXPECT_EQ(count(result.err,
                    "Warning: packages conflict by files detected: package lib-1.0.x86_64\n"
                    "  conflict with package fork-1.0.x86_64\n"),
              1u);
    EXPECT_EQ(count(result.err, "Warning: packages conflict by files detected"), 10u);
}

TEST(RepositoryRelationTest, ResolveRequires)
{
    // Runs in a child process so that warnings at log level 1 can be read from stderr.
    const ChildResult result = runInChild([] {
        Log::consoleLevel = 1;
        Repository repository;
        TextSource source(&repository);
        // The first read lists app alone, so app is list[0] and libx and libx-old, from the second
        // read, are list[1] and list[2].
        source.read(record("app", "1.0", "x86_64", "R:libx >= 2\nR:app-data\nR:libx\nR:ghost\nP:app-data\n"));
        source.read(record("libx", "2.5", "x86_64", "P:libx = 2.5\n") +
                    record("libx-old", "1", "x86_64", "P:libx = 1\n") + record("app", "0.9", "x86_64", "P:ghost\n") +
                    record("sysghost", "1", "x86_64", "R:ghost2\n"));
        // A 'b' package added with no source. Its unresolved requirement is the only entry
        // expected in `unresolved`, while the others are only logged as warnings.
        Package* build = new Package("fromcatalog", "1.0");
        build->setType('b');
        build->addRequire("missing");
        repository.addPackage(build, nullptr);
        const Repository::packages_t& list = repository.getPackages();
        const Package* app = list[0];
        // getRequired resolves on demand. "libx >= 2" gives libx 2.5 alone, and the plain "libx"
        // gives both libx packages.
        for (const Package* pkg : targets(repository.getRequired(app)))
            std::cout << printed(pkg) << " ";
        std::cout << "|" << dependencies(app) << "|";
        for (const Package* pkg : targets(repository.getRequirers(list[1])))
            std::cout << printed(pkg) << " ";
        // libx-old satisfies only the plain "libx", so app is its single requirer.
        std::cout << "|" << targets(repository.getRequirers(list[2])).size() << "|";
        // With "app-data" dropped, index 0 is still "libx >= 2", the first requirement.
        boost::shared_ptr<Dependency> versioned = app->getRequire(0);
        // The requirement has exactly one resolver; the second lookup returns an empty pointer,
        // printed as 1.
        std::cout << printed(versioned->getResolver(0)->getOwner()) << " " << !versioned->getResolver(1) << "|";
        for (const auto& entry : repository.unresolved) {
            std::cout << printed(entry.first) << " ";
            entry.second->print(std::cout) << ";";
        }
        // Resolving again starts each requirement's resolvers afresh.
        repository.resolveRequires();
        std::cout << "|" << !versioned->getResolver(1);
        return 0;
    });
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // app-data is app's own: the requirement goes. A provide of another "app" does not count.
    EXPECT_EQ(result.out,
              "libx-2.5.x86_64 libx-2.5.x86_64 libx-old-1.x86_64 |R:libx >= 2;R:libx;R:ghost;P:app-data;|"
              "app-1.0.x86_64 |1|libx-2.5.x86_64 1|fromcatalog-1.0 missing;|1");
    EXPECT_NE(result.err.find("Warning: unresolved requires 'ghost' from app-1.0.x86_64\n"), std::string::npos);
    EXPECT_NE(result.err.find("Warning: unresolved requires 'ghost2' from sysghost-1.x86_64\n"), std::string::npos);
}

// Each target lists its requirers once, in list order, however often and in whatever order their
// requirements, named or of a file, name it; a target that left the list after the provides index was
// built keeps its requirers too.
TEST(RepositoryRelationTest, RequirersInListOrderOnceEach)
{
    Repository repository;
    TextSource source(&repository);
    source.read(
        record("liba", "1", "x86_64", "P:a\nP:shared\n") +
        record("libb", "1", "x86_64", "P:b\nP:shared\nP:/usr/lib/b.so\nm:33188\n5:" + std::string(32, 'b') + "\n") +
        record("gone", "1", "x86_64", "P:g\n") + record("first", "1", "x86_64", "R:b\nR:a\nR:shared\nR:b\nR:g\n") +
        record("second", "1", "x86_64", "R:shared\nR:/usr/lib/b.so\n") + record("third", "1", "x86_64", "R:a\nR:g\n"));
    // A copy, not a reference, because the purge below changes the repository's list while the
    // test keeps indexing list[2].
    const Repository::packages_t list = repository.getPackages();
    repository.findNewestProvider("g");  // the provides index, built while "gone" is listed
    // TYPE_DROPPED is what the purge removes, leaving gone only in the provides index built above.
    list[2]->setType(Package::TYPE_DROPPED);
    repository.purgeDroppedPackages();

    const std::vector<std::pair<const Package*, std::vector<const Package*>>> expected = {
        {list[0], {list[3], list[4], list[5]}},
        {list[1], {list[3], list[4]}},
        {list[2], {list[3], list[5]}},
        {list[3], {}},
    };
    for (const auto& entry : expected)
        EXPECT_EQ(targets(repository.getRequirers(entry.first)), entry.second) << printed(entry.first);
    // first requires b, a, shared, b, g, which resolve to libb, liba, then liba and libb, libb,
    // gone: one entry per resolving provide, duplicates kept.
    EXPECT_EQ(targets(repository.getRequired(list[3])),
              (std::vector<const Package*>{list[1], list[0], list[0], list[1], list[1], list[2]}));
    // "shared" gives liba and libb, and the file requirement gives libb through its file provide.
    EXPECT_EQ(targets(repository.getRequired(list[4])), (std::vector<const Package*>{list[0], list[1], list[1]}));
    EXPECT_TRUE(targets(repository.getRequired(list[2])).empty());
}

TEST(RepositoryRelationTest, SatisfyingProvidesFilters)
{
    Repository repository;
    TextSource source(&repository);
    source.read(record("libfoo", "1.0", "x86_64", "P:foo = 1.0\n") +
                record("libfoo2", "2.0", "x86_64", "P:foo = 2.0\n"));
    // The catalog package has no source and a path-like name. Its 0.5 provide does not satisfy the
    // requirement, but its 2.0 provide does.
    Package* catalog = new Package("vendor/libfoo2", "2.0");
    catalog->addProvide("foo = 2.0");
    catalog->addProvide("foo = 0.5");
    repository.addPackage(catalog, nullptr);
    const Repository::packages_t& list = repository.getPackages();
    boost::shared_ptr<Dependency> wanted = list[0]->createDependency("foo >= 1.5");

    // Every provide of a package that satisfies the requirement with any of its provides.
    const Repository::dependencies_t satisfying = repository.findSatisfyingProviders(wanted);
    // libfoo's 1.0 is left out, libfoo2 gives one entry, and the catalog package gives both of its
    // provides.
    ASSERT_EQ(satisfying.size(), 3u);
    EXPECT_EQ(satisfying[0]->getOwner(), list[1]);
    EXPECT_EQ(satisfying[2]->getOwner(), catalog);

    // Owners by base name: "vendor/libfoo2" stands for the installed libfoo2.
    const Repository::dependencies_t all(repository.findProviders(wanted).begin(),
                                         repository.findProviders(wanted).end());
    const Repository::dependencies_t installed = repository.filterInstalledSatisfied(all, wanted);
    // Of the four candidates, libfoo's 1.0 provide fails the requirement, which leaves three.
    ASSERT_EQ(installed.size(), 3u);
    EXPECT_EQ(installed[0]->getOwner(), list[1]);
    EXPECT_EQ(installed[1]->getOwner(), catalog);
    // No provide is above 2.0, so nothing is left.
    EXPECT_EQ(repository.filterInstalledSatisfied(all, list[0]->createDependency("foo > 2.0")).size(), 0u);
}

TEST(RepositoryCopyTest, SharesPackagesAndSources)
{
    Repository repository;
    TextSource source(&repository, record("foo", "1.0"));
    // Loads every registered source's brief records, so foo is listed before the copy is made.
    repository.getBriefPackagesInfo();
    Repository copy(repository);
    EXPECT_EQ(copy.getPackages(), repository.getPackages());
    EXPECT_EQ(copy.getSources(), repository.getSources());
    EXPECT_EQ(names(copy.findByName("foo")), names(repository.findByName("foo")));
    package(copy, "bar", "1.0");
    EXPECT_EQ(repository.getPackages().size(), 1u);
}

// Sources handed to the repository live as long as it does: a copy keeps none of them, and the
// original destroys them newest first, each while the lists it takes its packages out of still exist.
TEST(RepositoryKeepTest, KeptSourcesGoWithTheRepository)
{
    struct Recorded : TextSource {
        Recorded(Repository* repository, const std::string& name, std::vector<std::string>& gone)
            : TextSource(repository, record(name, "1")), name(name), gone(gone)
        {
        }
        // Logs the name and the package count at the moment of destruction. "second:2" then
        // "first:1" shows the newer source going first and taking its package out as it goes.
        ~Recorded() override { gone.push_back(name + ":" + std::to_string(repository->getPackages().size())); }
        std::string name;
        std::vector<std::string>& gone;
    };
    std::vector<std::string> gone;
    std::vector<const Package*> packages;
    {
        Repository repository;
        repository.keep(std::make_unique<Recorded>(&repository, "first", gone));
        repository.keep(std::make_unique<Recorded>(&repository, "second", gone));
        repository.getBriefPackagesInfo();
        {
            // Destroying the copy must leave both sources alive, as the next checks confirm.
            const Repository copy(repository);
            EXPECT_EQ(copy.getSources(), repository.getSources());
        }
        EXPECT_TRUE(gone.empty());
        EXPECT_EQ(repository.getSources().size(), 2u);
        // Copies the pointers out so the packages can be checked after the repository is gone.
        packages.assign(repository.getPackages().begin(), repository.getPackages().end());
        EXPECT_EQ(packages.size(), 2u);
    }
    EXPECT_EQ(gone, (std::vector<std::string>{"second:2", "first:1"}));
    // The packages stay allocated for whoever holds them; their sources dropped them.
    for (const Package* pkg : packages)
        EXPECT_EQ(pkg->getType(), Package::TYPE_DROPPED);
}

TEST(SourceTest, LoadsOnceAndRetriesAFailedLoad)
{
    Repository repository;
    // The record has no version or architecture, so the first load throws.
    TextSource source(&repository, "N:broken\nX:\n");
    EXPECT_EQ(repository.getSources(), (std::set<Source*>{&source}));
    // A failed load does not count as loaded, so the next call reads again.
    EXPECT_THROW(repository.getBriefPackagesInfo(), error);
    source.records = record("foo", "1.0");
    repository.getBriefPackagesInfo();
    // Already loaded: brief_reads stays at 2.
    repository.getBriefPackagesInfo();
    EXPECT_EQ(source.brief_reads, 2);
    EXPECT_EQ(repository.getPackages().size(), 1u);

    source.full_records = record("foo", "1.0", "x86_64", "R:bar\n");
    repository.getFullPackagesInfo();
    // The full list was read once, by getFullPackagesInfo; loadFull does not read it again, and
    // neither reads the brief list again.
    source.loadFull();
    EXPECT_EQ(source.brief_reads, 2);
    EXPECT_EQ(source.full_reads, 1);

    // A reload reads the brief list again in place of the source's packages.
    source.records = record("new", "1.0");
    // Replaces foo with new in the list and clears the full-load state, so the next loadFull reads
    // again.
    source.reloadBrief();
    ASSERT_EQ(repository.getPackages().size(), 1u);
    EXPECT_EQ(printed(repository.getPackages()[0]), "new-1.0.x86_64");
    source.loadFull();
    EXPECT_EQ(source.full_reads, 2);
}

TEST(SourceTest, FullLoadReadsTheBriefListFirst)
{
    Repository repository;
    TextSource source(&repository, record("foo", "1.0"));
    // With nothing loaded yet, loadFull runs the brief read before the full one.
    source.loadFull();
    EXPECT_EQ(source.brief_reads, 1);
    EXPECT_EQ(source.full_reads, 1);
}

TEST(SourceTest, DestroyedSourceTakesItsPackages)
{
    Repository repository;
    TextSource keeper(&repository, record("kept", "1"));
    // Added before any load, so it stays at the front of the list.
    Package* other = package(repository, "other", "1", 'b');
    {
        TextSource leaver(&repository, record("gone", "1") + record("gone2", "1"));
        repository.getBriefPackagesInfo();
        // other, kept, gone and gone2.
        EXPECT_EQ(repository.getPackages().size(), 4u);
        const Package* gone = repository.findNewest("gone");
        leaver.dropPackages();
        // dropPackages only marks the source's packages with type 'z'. They leave the list when
        // the source is destroyed.
        EXPECT_EQ(gone->getType(), 'z');
        leaver.loadBrief();  // still loaded: nothing comes back
    }
    ASSERT_EQ(repository.getPackages().size(), 2u);
    EXPECT_EQ(repository.getPackages()[0], other);
    EXPECT_EQ(printed(repository.getPackages()[1]), "kept-1.x86_64");
    // The destroyed source is no longer registered with the repository.
    EXPECT_EQ(repository.getSources(), (std::set<Source*>{&keeper}));
}

TEST(SourceTest, BaseBehaviour)
{
    Repository repository;
    TextSource source(&repository);
    // A source with empty read hooks, used to check what Source itself does for print and
    // isDownloadable.
    struct Plain : Source {
        using Source::Source;
        void readSystemPackagesBrief() override {}
        void readPackagesFull() override {}
    } plain(&repository);
    std::ostringstream expected, out;
    // The default print is the fixed prefix followed by the object's address.
    expected << "Package_source_" << static_cast<const void*>(&plain);
    plain.print(out);
    EXPECT_EQ(out.str(), expected.str());
    EXPECT_FALSE(plain.isDownloadable());
    EXPECT_EQ(repository.getPkgVersionFromSystemDirectly("dpkg"), "");
}

class ProgressRecorder : public PackagesProgress {
public:
    // The download test expects no "start;" in the log, so download never calls this.
    void start() override { log += "start;"; }
    void set_progress(int stage, const std::string& package) override
    {
        // Records each stage and package pair in call order, for example "1:b;" for package b at
        // stage 1.
        log += std::to_string(stage) + ":" + package + ";";
    }
    std::string log;
};

TEST(RepositoryDownloadTest, OnlyDownloadablePackages)
{
    const ChildResult result = runInChild(
        [] {
            Repository repository;
            TextSource local(&repository, record("here", "1"));
            // Only this source is downloadable, so only a and b should reach downloadPackage.
            TextSource remote(&repository, record("a", "1") + record("b", "1"), true);
            repository.getBriefPackagesInfo();
            cpkgs_t list;
            // The order b, here, a is kept in the progress log and in the download calls, with
            // "here" skipped.
            for (const char* name : {"b", "here", "a"})
                list.push_back(repository.findNewest(name));
            ProgressRecorder progress;
            repository.download(list, &progress);
            std::cout << progress.log << "|" << remote.downloaded.size() << remote.downloaded.at(0)
                      << remote.downloaded.at(1) << local.downloaded.size() << "|";
            {
                ProgressStatusGuard guard;
                const ProgressStatus& status = guard.data();
                // After the download the status holds stage 3, step 2 of 2, id "download", and a
                // title ending in the last package's name.
                std::cout << status.stage << " " << status.step << "/" << status.step_n << " " << status.step_id << " "
                          << status.step_title;
            }
            // A download without a progress object still runs. Afterwards the status reads 0 of 0.
            repository.download(cpkgs_t{list[1]});
            ProgressStatusGuard guard;
            std::cout << "|" << guard.data().step << "/" << guard.data().step_n;
            return 0;
        },
        privateProgressOptions());
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "1:b;1:a;|2ba0|3 2/2 download " + Messages().get("download_file") + "a|0/0");
}

TEST(RepositoryDumpTest, ListsPackagesWithoutFollowingLinks)
{
    const ChildResult result = runInChild(
        [] {
            Repository repository;
            Package* pkg = package(repository, "foo", "1.0");
            // A file with known contents that the dump must leave alone.
            std::ofstream("/tmp/victim") << "precious";
            // Puts a symbolic link where the dump will be written. If the link cannot be made, the
            // child returns 2 and the output is not "ok".
            if (symlink("/tmp/victim", "/tmp/libkw3_package_names_t.txt") != 0)
                return 2;
            // The argument "t" becomes the suffix of the dump's file name.
            repository.dumpStat("t");
            struct stat st;
            lstat("/tmp/libkw3_package_names_t.txt", &st);
            std::ifstream victim("/tmp/victim"), dump("/tmp/libkw3_package_names_t.txt");
            std::stringstream text;
            // Collects the target's contents, the dump's contents, whether the path is now a
            // regular file, and its permission bits in octal.
            text << victim.rdbuf() << "|" << dump.rdbuf() << "|" << (S_ISREG(st.st_mode) ? "file " : "other ")
                 << std::oct << (st.st_mode & 0777);
            std::ostringstream expected;
            // The dump lists each package's address, printed name, "~" and type. The target must
            // keep "precious" and the dump must be a regular file with mode 600.
            expected << "precious|" << static_cast<const void*>(pkg) << " foo-1.0.x86_64 ~s\n|file 600";
            std::cout << (text.str() == expected.str() ? "ok" : text.str());
            return 0;
        },
        privateProgressOptions());
    EXPECT_EQ(result.out, "ok") << result.err;
}

}  // namespace
