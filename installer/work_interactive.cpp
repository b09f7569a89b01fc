/*
 * Runs the console installation wizard as a state machine: Wizard::run calls the method of the
 * current step, and each returns the step that follows from the page's answer. The shared objects
 * (catalogue, component forest, configurator, installer) are built step by step, and the counter
 * built records how far they are current. Going back and forward again rebuilds only what a
 * changed choice invalidates: the applied* fields keep the last applied choice to compare with. An
 * error leaving the loop is reported unless already marked reported, shown as a progress failure
 * and passed on. A catalogue that needs another program version restarts the program with the
 * wizard's state.
 */
#include "installer/work_interactive.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/FileFetcher.h"
#include "common/Log.h"
#include "common/Messages.h"
#include "common/Progress.h"
#include "common/Repository.h"
#include "common/checked_pointer.h"
#include "common/error.h"
#include "installer/BuildLoader.h"
#include "installer/BuildManager.h"
#include "installer/CheckInstalled.h"
#include "installer/ComponentManager.h"
#include "installer/ComponentsExamine.h"
#include "installer/DlgAdvSettings.h"
#include "installer/DlgComponents.h"
#include "installer/DlgInstTypes.h"
#include "installer/DlgMaker.h"
#include "installer/DlgReleases.h"
#include "installer/Installer.h"
#include "installer/KwComponent.h"
#include "installer/Options.h"
#include "installer/ParamManager.h"
#include "installer/PreparePackagesList.h"
#include "installer/Product.h"
#include "installer/Release.h"
#include "installer/ReportError.h"
#include "installer/RepositoryProcessor.h"
#include "installer/SelfUpgrade.h"
#include "installer/SourceManager.h"
#include "installer/SourceUrl.h"
#include "installer/SystemSpecificConfigurator.h"
#include "installer/auto_configurator.h"
#include "installer/flow_steps.h"
#include "installer/flows.h"

namespace driver {

namespace {

const Messages messages;

// The stop of a run that the user asked for. Whoever asked has been heard already, so no error report
// is sent for it.
error stop_error(int e_class)
{
    error stop(e_class, REP_NONE, SYS_STABLE, SUPP_MAYBE);
    // run() checks isReported(1) and skips report_error for an error marked this way.
    stop.setReported(1);
    return stop;
}

// Runs a page made for one question or notice and deletes it.
DialogResult run_once(Dialog* page)
{
    // Owning the page deletes it even when run() throws.
    const std::unique_ptr<Dialog> owned(page);
    return owned->run();
}

// "description (name), ..." of the components.
std::string described(const std::vector<comp_cptr_t>& components)
{
    std::string text;
    // The separator goes in only after the first entry: two components give "A (a), B (b)", an
    // empty list gives "".
    for (const comp_cptr_t& component : components)
        text += (text.empty() ? "" : ", ") + component->getDescription() + " (" + component->name + ")";
    return text;
}

// "a, b" of the names; an empty list gives "".
std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

// " 'a' 'b'" of the names, as the wizard logs its choices.
std::string quoted(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += " '" + name + "'";
    return text;
}

// What the components page requests: the components to install (as ComponentManager::getSelection
// names them) and then those to remove, marked. A removal alone is a change of the selection too: it
// must reach the resolved package list.
class RequestedChanges : public ComponentManager::Visitor {
public:
    // The vector starts as the selection, and walking the forest then appends the removals, so
    // install names always come before the "-" entries.
    explicit RequestedChanges(const ComponentManager& manager) : changes(manager.getSelection())
    {
        manager.walk(*this);
    }

    void visit(const boost::shared_ptr<KwComponent>& component) override
    {
        if (component->getRequest() == REQ_REMOVE)
            changes.push_back("-" + component->getFullName());
    }

    std::vector<std::string> changes;
};

// Shows the caution of every selected release on a message page.
class CautionCollector : public BuildManager::Visitor {
public:
    explicit CautionCollector(DlgMaker& maker_) : maker(maker_) {}

    // Unselected releases are skipped; each non-empty caution gets its own page, which the user
    // must close before the walk goes on.
    void visitRelease(boost::shared_ptr<Release> release) override
    {
        if (!release->is_selected())
            return;
        const std::string caution = release->get_caution();
        if (!caution.empty())
            run_once(maker.makeMessage(caution));
    }
    // Addons and builds carry nothing to show.
    void visitAddon(const Addon*) override {}
    void visitBuild(const Build*) override {}

private:
    DlgMaker& maker;
};

// The wizard's run: its objects, its pages and what of them is current. The members are declared in
// the reverse order of their release: the user's choices and the pages go first, then the installer
// and the checks, the configurator (which cleans up while the managers it refers to still exist),
// and the managers last.
class Wizard {
public:
    explicit Wizard(DlgMaker& maker_);
    void run();

private:
    // The steps are consecutive so that follow() can step by plus or minus one; END being 0 is
    // what ends the loop in run().
    enum Step { END = 0, WELCOME, RELEASES, BUILD, INST_TYPES, COMPONENTS, SETTINGS, PACKAGES, INSTALL };

    // The step that the last result leads to from this one.
    Step follow(Step step) const;

    Step welcome();
    Step releases();
    Step build();
    Step instTypes();
    Step applyTypes();
    Step components();
    Step processSelection();
    Step settings();
    Step packages();
    Step install();

    // Loads the catalogue and selects the default release. On failure the user may read the installer
    // settings before the run ends with the load error.
    void loadCatalogue();
    void makeReleasesPage();
    // Fetches the program version that the catalogue requires and runs it with the wizard's state.
    [[noreturn]] void upgradeSelf();
    // Drops what refers to the managers of the last build before new ones are made.
    void dropBuild();

    DlgMaker& maker;
    Options& options;

    checked_autoclean_pointer<Repository> repository;
    checked_autoclean_pointer<FileFetcher> fetcher;
    checked_autoclean_pointer<BuildManager> catalogue;
    checked_autoclean_pointer<ComponentManager> manager;
    checked_autoclean_pointer<SourceManager> sources;
    checked_autoclean_pointer<ParamManager> params;
    // Starts without a configurator; build() gives it one. The flag tells it whether to clean up
    // on release.
    auto_configurator configurator;
    // Filled by load_components and kept for the whole run.
    BuildLoader::guards_t guards;
    checked_autoclean_pointer<ComponentsExamine> examine;
    checked_autoclean_pointer<Installer> installer;

    std::unique_ptr<Dialog> welcomePage;
    std::unique_ptr<Dialog> advSettingsPage;
    std::unique_ptr<Dialog> releasesPage;
    std::unique_ptr<Dialog> instTypesPage;
    std::unique_ptr<Dialog> componentsPage;
    std::unique_ptr<Dialog> settingsPage;
    std::unique_ptr<Dialog> packagesPage;

    SourceUrl source;
    std::string target;
    // The products whose components page is shown; when it is empty the page is skipped.
    std::set<std::string> componentPageProducts;
    // The last applied releases, types and component changes. A page answered with the same choice
    // keeps the objects built from it.
    std::vector<std::string> appliedReleases;
    DlgInstTypes::chosen_t appliedTypes;
    std::vector<std::string> appliedComponents;

    Step step = WELCOME;
    // The highest step whose objects are current: 0 nothing, 1 welcome passed, 2 catalogue loaded and
    // releases applied, 3 component tree and configurator built, 4 types applied, 5 selection processed.
    int built = 0;
    int last = 0;  // the answer of the last page; 0 before the first
    // Set when the components page was requested for the list; it makes the next pass through the
    // types page apply the types again.
    bool typeReapply = false;
};

Wizard::Wizard(DlgMaker& maker_)
    : maker(maker_), options(Options::instance()), configurator(nullptr, !options.skipCleanup)
{
    Progress progress;
    // The first of ten progress stages.
    progress.stage(1, 10);
    progress.step("check_system_packages", messages.get("check_system_packages"));
    source = options.source;
    ReportError::set_source_url(source.url);
    target = options.target;
}

void Wizard::run()
{
    // A given interaction mode skips the welcome page as if it had been passed.
    if (options.interactionModeGiven) {
        built = 1;
        // FORWARD so that build() moves on to the types page.
        last = FORWARD;
        step = RELEASES;
        if (!options.releaseSelectors.empty()) {
            // The restart after a self-upgrade: the releases chosen before are selected again.
            try {
                load_build_manager(source, target, repository, fetcher, catalogue);
            } catch (const SelfUpgrade::NeedSelfUpgrade&) {
                upgradeSelf();
            }
            advSettingsPage.reset(maker.makeAdvSettings(source.url, target, options.proxy));
            makeReleasesPage();
            select_releases(catalogue.get());
            appliedReleases = catalogue->getSelectedReleaseIds();
            // The catalogue is loaded and the releases applied, so the releases page is not shown
            // and the run goes straight to the build step.
            built = 2;
            step = BUILD;
        }
    }
    try {
        while (step != END) {
            switch (step) {
            case WELCOME: step = welcome(); break;
            case RELEASES: step = releases(); break;
            case BUILD: step = build(); break;
            case INST_TYPES: step = instTypes(); break;
            case COMPONENTS: step = components(); break;
            case SETTINGS: step = settings(); break;
            case PACKAGES: step = packages(); break;
            case INSTALL: step = install(); break;
            default: throw KW_INTERNAL_ERROR();
            }
        }
    } catch (const error& e) {
        // Stops asked for by the user and catalogue failures the user has seen are marked reported
        // and send no report.
        if (!e.isReported(1))
            report_error(e);
        Progress().fail(e.getFullText());
        throw;
    }
}

Wizard::Step Wizard::follow(Step from) const
{
    // Any answer other than FORWARD, BACK or QUIT (YES or NO, say) keeps the current step. For
    // example, BACK at SETTINGS (6) gives COMPONENTS (5).
    switch (last) {
    case FORWARD: return Step(from + 1);
    case BACK: return Step(from - 1);
    case QUIT: return END;
    default: return from;
    }
}

Wizard::Step Wizard::welcome()
{
    if (!welcomePage)
        welcomePage.reset(maker.makeHello());
    last = welcomePage->run();
    if (last == FORWARD) {
        // max keeps a higher count when the user comes back to the welcome page and goes on again.
        built = std::max(built, 1);
        return RELEASES;
    }
    return last == QUIT ? END : WELCOME;
}

// The configurator is not rolled back here: while the selection stays the same its configuration
// stays in use, and another selection replaces it in the build step, which rolls it back.
Wizard::Step Wizard::releases()
{
    // Nothing is loaded yet: the settings page, the catalogue and the releases page are made
    // together, since the releases page refers to that settings page.
    if (built <= 1) {
        advSettingsPage.reset(maker.makeAdvSettings(source.url, target, options.proxy));
        loadCatalogue();
        makeReleasesPage();
    }
    // The catalogue's warnings are shown on every visit to the releases page.
    for (const std::string& warning : catalogue->getWarnings())
        run_once(maker.makeMessage(warning));
    last = releasesPage->run();
    if (last == BACK)
        return WELCOME;
    if (last == QUIT)
        return END;
    if (last != FORWARD)
        return RELEASES;

    const std::vector<std::string> selected = catalogue->getSelectedReleaseIds();
    // An unchanged selection keeps everything built from it, and build() passes straight on.
    if (selected == appliedReleases && built >= 2)
        return BUILD;
    appliedReleases = selected;
    Log::stream(Log::LEVEL_VERBOSE, true) << "Product page: selected releases: " << quoted(selected);
    for (const boost::shared_ptr<Release>& release : catalogue->getReleases(true))
        if (release->is_selected())
            ReportError::set_product_version(release->prod()->id(), release->get_version().toString());
    // A changed selection makes build() make the forest and the configurator again.
    built = 2;
    return BUILD;
}

void Wizard::loadCatalogue()
{
    try {
        load_build_manager(source, target, repository, fetcher, catalogue);
        catalogue->selectDefaultProductRelease();
    } catch (const SelfUpgrade::NeedSelfUpgrade&) {
        upgradeSelf();
    } catch (error& e) {
        // The user may open the installer settings; the page is run with noBack set.
        const DialogResult answer =
            run_once(maker.makeYesNo(e.getText() + "\n" + messages.get("question_show_settings")));
        if (answer == YES) {
            dynamic_cast<DlgAdvSettings&>(*advSettingsPage).noBack = true;
            advSettingsPage->run();
        }
        // The user has seen the failure; it ends the run as a failure without a report of its own.
        e.setReported(1);
        throw;
    }
}

void Wizard::makeReleasesPage()
{
    releasesPage.reset(maker.makeReleases(catalogue.get(), repository.get(), options.allVersions));
    // The page keeps a raw pointer to the settings page. advSettingsPage is declared before
    // releasesPage, so it is released after it.
    dynamic_cast<DlgReleases&>(*releasesPage).advSettings = advSettingsPage.get();
}

void Wizard::upgradeSelf()
{
    SelfUpgrade::get_new_version(source);
    // The restart arguments carry the source, target, proxy and catalogue. restart does not
    // return.
    SelfUpgrade::restart(SelfUpgrade::get_arguments_with_state("textUI", source, target, options.proxy, catalogue));
}

void Wizard::dropBuild()
{
    // Pages go first, then the installer and the checks, and the configurator last, while the
    // managers it refers to still exist.
    packagesPage.reset();
    settingsPage.reset();
    componentsPage.reset();
    instTypesPage.reset();
    installer.reset();
    examine.reset();
    configurator.reset(nullptr);
}

Wizard::Step Wizard::build()
{
    // The forest is current. BUILD has no page, so it only passes on the last answer: BACK from
    // the types page leads on to RELEASES.
    if (built > 2)
        return follow(BUILD);
    dropBuild();
    manager.reset(new ComponentManager);
    sources.reset(new SourceManager(repository.get()));
    params.reset(new ParamManager);
    // Packages added for the previous build leave the repository before the new components are
    // loaded.
    repository->removeNonSystemPackages();
    try {
        load_components(catalogue.get(), repository.get(), manager.get(), fetcher.get(), sources.get(), params.get(),
                        &guards);
    } catch (const SelfUpgrade::NeedSelfUpgrade&) {
        upgradeSelf();
    }
    CautionCollector cautions(maker);
    catalogue->visit(cautions);
    // The extension source is added only after the components are loaded, because it is made from
    // them.
    sources->addExtensionsSource(manager.get());
    configurator.reset(create_configurator(repository.get(), fetcher.get(), source, manager.get(), sources.get()));
    configurator->configure();
    const std::string warnings = get_configuration_warnings(configurator.get());
    // Declining the configuration warnings ends the run as a repository-class stop that sends no
    // report.
    if (!warnings.empty() && run_once(maker.makeYesNo(warnings + "\n" + messages.get("question_continue"))) == NO)
        throw stop_error(E_REPOSITORY) << messages.get("err_stopped_by_user");
    // built=3 makes instTypes() compute the installed states for the new forest.
    built = 3;
    return follow(BUILD);
}

Wizard::Step Wizard::instTypes()
{
    if (built <= 3) {
        // On a fresh forest, the package information is read first, then the forest's packages are
        // listed for the configurator. Only then can the installed states be checked and the radio
        // groups trimmed.
        repository->getBriefPackagesInfo();
        ComponentManager::PreparePackagesList names;
        manager->walk(names);
        configurator->prepareAvailablePackagesList(names.getNames());
        ComponentManager::CheckInstalled installed(repository.get(), configurator.get());
        manager->walk(installed);
        ComponentManager::ShriveledRadioGroupsRemover radioGroups(manager.get());
        manager->walk(radioGroups);
        // The base component of an upgrade is marked before the types page is made from the
        // forest.
        if (manager->getBaseComponent("")->getInstallMode() == KwComponent::UPGRADE)
            manager->markBaseComponent();
        instTypesPage.reset(maker.makeInstTypes(catalogue.get(), manager.get()));
    }
    DlgInstTypes& page = dynamic_cast<DlgInstTypes&>(*instTypesPage);
    // Without types to choose, the page is skipped. The components page then covers the
    // non-upgrade products, and the last answer passes on, so BACK goes on to BUILD.
    if (page.chosen.empty()) {
        componentPageProducts = get_non_upgrade_products(catalogue.get());
        return follow(INST_TYPES);
    }
    last = page.run();
    if (last != FORWARD)
        return follow(INST_TYPES);
    // Unchanged types, no component list asked for and no reapply pending: a selection already
    // applied goes on unchanged, otherwise it is applied now.
    if (page.chosen == appliedTypes && !page.componentList && !typeReapply) {
        if (built > 3)
            return COMPONENTS;
        return applyTypes();
    }
    // A changed choice drops the applied selection, so the components page is made again.
    built = 3;
    return applyTypes();
}

Wizard::Step Wizard::applyTypes()
{
    const DlgInstTypes& page = dynamic_cast<DlgInstTypes&>(*instTypesPage);
    appliedTypes = page.chosen;
    // Every product starts from the non-upgrade set; each chosen type then adds or drops its
    // product. For example, products P with a preset type and Q with a CUSTOM type leave only Q on
    // the components page.
    componentPageProducts = get_non_upgrade_products(catalogue.get());
    typeReapply = false;
    for (const auto& [product, type] : page.chosen) {
        Log::stream(Log::LEVEL_VERBOSE, true)
            << "Installation types page: product: " << product << ", installation type: " << type;
        // The product's requests are reset to REQ_LEAVE so that the new type's selection replaces
        // the old one and does not add to it.
        ComponentManager::setRequestMode(manager->roots.begin(), manager->roots.end(), REQ_LEAVE, product, false);
        manager->selectByInstallationType(type, product);
        if (InstTypes::getType(manager->instTypes.getProduct(product), type).mode == InstTypes::CUSTOM)
            componentPageProducts.insert(product);
        else
            componentPageProducts.erase(product);
        if (page.componentList) {
            componentPageProducts.insert(product);
            typeReapply = true;
        }
    }
    ReportError::set_to_install_reports(catalogue.get(), manager.get());
    built = 4;
    return COMPONENTS;
}

Wizard::Step Wizard::components()
{
    // The page is made again for a selection that has not been processed yet.
    if (built <= 4)
        componentsPage.reset(maker.makeComponents(manager.get(), catalogue.get()));
    if (componentPageProducts.empty())
        return built > 4 ? follow(COMPONENTS) : processSelection();

    DlgComponents& page = dynamic_cast<DlgComponents&>(*componentsPage);
    page.products = componentPageProducts;
    last = page.run();
    if (last == BACK)
        return INST_TYPES;
    if (last != FORWARD)
        return follow(COMPONENTS);
    // The comparison is ordered, installs first and then the "-" removals; a mere removal counts
    // as a change too.
    const bool same = RequestedChanges(*manager).changes == appliedComponents;
    if (same && built > 4)
        return SETTINGS;
    if (!same)
        built = 4;
    return processSelection();
}

Wizard::Step Wizard::processSelection()
{
    appliedComponents = RequestedChanges(*manager).changes;
    Log::stream(Log::LEVEL_VERBOSE, true)
        << "The following components were selected: " << quoted(manager->getSelection());
    RepositoryProcessor repositories(repository.get(), fetcher.get(), sources.get(), configurator.get());
    manager->walk(repositories);

    examine.reset(new ComponentsExamine(manager.get(), fetcher.get()));
    // Failed checks ask the user with No as the default. The error report records the results and
    // the answer either way, and No ends the run as a system-class stop.
    if (!examine->doPreExamine(options.skipComponentsCheck)) {
        const std::string unpassed = messages.get("examine_unpassed");
        const std::string results = ExamineResultFormatter().format(examine->getPreResults());
        last = run_once(maker.makeYesNoNoDefault(unpassed + "\n" + results + "\n" + messages.get("examine_skip_yesno") +
                                                 "\n" + messages.get("question_continue")));
        const bool stopped = last == NO;
        ReportError::create(-1) << unpassed << std::endl
                                << results << std::endl
                                << "User continued installation: " << (stopped ? "No" : "Yes") << std::endl;
        ErrorReportInfo info;
        info.warning = 1;
        info.component = "precheck";
        info.userContinued = stopped ? 1 : 0;
        info.summary = unpassed;
        ReportError() << info;
        if (stopped)
            throw stop_error(E_SYSTEM) << messages.get("err_stopped_by_user") << messages.get("err_examine_stopped");
    }

    // The parameters follow the selection, and then the command-line options override them, before
    // the installer resolves the packages.
    params->onComponentsSelected(*manager);
    params->loadFromOptions();
    ReportError::set_to_install_reports(catalogue.get(), manager.get());
    installer.reset(create_installer(repository.get(), manager.get(), configurator.get(), sources.get()));
    const cpkgs_t& resolved = installer->resolve();
    ReportError::set_packages_report(&installer->getPackages(), repository.get());
    installer->checkPackageSet();

    // Components pulled in by dependencies are only shown; the installation goes on.
    const std::vector<std::string> alsoInstalled = manager->needAlsoInstall(resolved);
    if (!alsoInstalled.empty())
        run_once(maker.makeMessage(messages.get("need_also_message") + joined(alsoInstalled)));
    bool denied = false;
    const std::vector<comp_cptr_t> alsoRemoved = manager->needAlsoRemove(resolved, repository.get(), &denied);
    if (!alsoRemoved.empty()) {
        const std::string text = messages.get(denied ? "components_deny_implicit_remove" : "need_also_remove_message") +
                                 "\n" + described(alsoRemoved);
        // A denied removal is refused: the user goes back to the components page of the products
        // concerned.
        if (denied) {
            run_once(maker.makeMessage(text));
            // The components page of their products lets the user change what caused the removal;
            // without it the same selection would be refused over and over.
            for (const comp_cptr_t& component : alsoRemoved)
                if (!component->getProductId().empty())
                    componentPageProducts.insert(component->getProductId());
            last = NO;
            return COMPONENTS;
        }
        last = run_once(maker.makeYesNo(text + "\n" + messages.get("question_continue")));
        // Any answer other than YES returns to the components page with built still 4, so the
        // selection is processed again after the next change.
        if (last != YES)
            return COMPONENTS;
        last = FORWARD;
        built = 5;
        return SETTINGS;
    }
    built = 5;
    // A YES from the checks' question counts as going forward. Otherwise the components page's
    // answer (or an earlier one) decides where follow() leads.
    if (last == YES)
        last = FORWARD;
    return follow(COMPONENTS);
}

Wizard::Step Wizard::settings()
{
    // With no parameters the page is skipped, and the last answer passes on: BACK from the
    // packages page leads on to the components step.
    if (params->countComponentsWithParams() == 0) {
        Log::stream(Log::LEVEL_DEBUG, true)
            << "DEBUG: Skipping the component options page because no components need to be set up";
        return follow(SETTINGS);
    }
    Log::stream(Log::LEVEL_VERBOSE, true) << "Custom configuration page: create";
    // The page is made anew on each visit from the current parameters.
    settingsPage.reset(maker.makeOptions(params.get()));
    last = settingsPage->run();
    Log::stream(Log::LEVEL_VERBOSE, true) << "Custom configuration page: close";
    return follow(SETTINGS);
}

Wizard::Step Wizard::packages()
{
    // Made anew on each visit, for the packages the installer resolved last.
    packagesPage.reset(maker.makePackages(&installer->getPackages(), repository.get()));
    last = packagesPage->run();
    return follow(PACKAGES);
}

Wizard::Step Wizard::install()
{
    do_install(catalogue.get(), manager.get(), examine.get(), fetcher.get(), installer.get(), params.get(),
               repository.get(), sources.get(), &configurator);
    // The run ends after the installation; errors in it leave through run()'s handler.
    return END;
}

}  // namespace

void work_interactive(DlgMaker& maker)
{
    // The wizard is a temporary: its members are released in their reverse order when run()
    // returns or throws.
    Wizard(maker).run();
}

void work_interactive()
{
    Options::instance();
    // The factory is owned here and outlives the wizard, which is destroyed inside the call.
    const std::unique_ptr<DlgMaker> maker(DlgMaker::create());
    work_interactive(*maker);
}

}  // namespace driver
