/*
 * Runs the text page where the user picks the components of the products whose releases are
 * selected. The constructor gathers those products and whether any of their builds supports
 * uninstall, then marks components for upgrade. run resets the view to the top level of the first
 * product and loops, redrawing with show after each change. show and selectNumber walk the same
 * nodes in the same order, so a number typed matches the line it was printed on. openGroups is a
 * stack of opened subgroups, level reads it to pick the nodes in view, and lineCount bounds the
 * numbers offered.
 */
#include "installer/TextDlgComponents.h"

#include <iomanip>
#include <iostream>

#include <boost/pointer_cast.hpp>

#include "common/Messages.h"
#include "common/error.h"
#include "common/format_message.h"
#include "installer/Build.h"
#include "installer/BuildManager.h"
#include "installer/ComponentsChangeset.h"
#include "installer/KwRadioGroup.h"
#include "installer/KwSubGroup.h"
#include "installer/MarkComponentsForUpgrade.h"
#include "installer/Product.h"
#include "installer/Release.h"
#include "installer/SelectedCounter.h"

namespace {

// Support knows the internal errors of this file by these places.
const char* const SOURCE_NAME = "installer/TextDlgComponents";
const int LINE_NO_SELECTED_RELEASE = 36;
const int LINE_NO_OFFERED_PRODUCT = 115;
const int LINE_UNKNOWN_NODE = 318;

// "N of M components selected" for the counts of one group of a product ("": the top level).
std::string selectedText(const ComponentManager& manager, const std::string& productId, const std::string& group)
{
    // Each call walks the whole manager to count; a group missing from the counts reads as 0 of 0.
    ComponentManager::SelectedCounter counter(productId);
    manager.walk(counter);
    const auto found = counter.getCounts().find(group);
    const std::pair<int, int> counts = found == counter.getCounts().end() ? std::make_pair(0, 0) : found->second;
    return format_message(Messages().get("components_page_num_selected"), counts.first, counts.second);
}

// The number of a component line, right-aligned in a field of two.
std::ostream& numbered(int& counter)
{
    // Post-increments, so the caller's counter is ready for the next line: a counter of 7 prints "
    // 7" and is left at 8.
    return std::cout << std::setw(2) << counter++;
}

}  // namespace

TextDlgComponents::TextDlgComponents(ComponentManager* manager_, BuildManager* builds_)
    : DlgComponents(manager_), builds(builds_)
{
    // Only selected releases count; uninstallSupport is or-ed over their builds, so one supporting
    // build is enough to make it true.
    for (const boost::shared_ptr<Release>& release : builds->getReleases(true)) {
        if (!release->is_selected())
            continue;
        for (const boost::shared_ptr<Build>& build : release->get_builds())
            uninstallSupport = uninstallSupport || build->getUninstallSupport();
        productNames.emplace_back(release->prod()->id(), release->prod()->name());
    }
    // With no selected release the page has nothing to list, which is an internal error.
    if (productNames.empty())
        throw internal_error(SOURCE_NAME, LINE_NO_SELECTED_RELEASE);
    // The first selected product is the one in view until the user switches.
    currentProduct = productNames.front().first;
    // Upgrade marks are collected by walking the tree and are applied to the manager only
    // afterwards.
    ComponentManager::MarkComponentsForUpgrade upgrades({});
    manager->walk(upgrades);
    upgrades.apply(*manager);
}

const ComponentManager::nodes_t& TextDlgComponents::level() const
{
    // At the top level the roots are listed; otherwise the children of the last opened group are
    // listed. selectNumber pushes only KwSubGroup nodes, which is what makes the static cast hold.
    if (atTopLevel())
        return manager->roots;
    return boost::static_pointer_cast<KwSubGroup>(openGroups.back())->children;
}

TextDlgComponents::productNames_t TextDlgComponents::offeredProducts() const
{
    productNames_t offered;
    // The order of productNames is kept, but products not in products are dropped.
    for (const auto& entry : productNames)
        if (products.count(entry.first))
            offered.push_back(entry);
    return offered;
}

bool TextDlgComponents::isListed(const KwCompNode& node) const
{
    // Nodes of other products are hidden; a component is listed only when it is shown, while any
    // other node kind of the product is always listed.
    if (node.getProductId() != currentProduct)
        return false;
    const KwComponent* component = dynamic_cast<const KwComponent*>(&node);
    return !component || component->isShown();
}

bool TextDlgComponents::hasSubGroups(ComponentManager::nodes_t::const_iterator first,
                                     ComponentManager::nodes_t::const_iterator last)
{
    // The result decides which toggle hint is printed below the list.
    for (; first != last; ++first)
        if (dynamic_cast<const KwSubGroup*>(first->get()))
            return true;
    return false;
}

void TextDlgComponents::showNodes(ComponentManager::nodes_t::const_iterator first,
                                  ComponentManager::nodes_t::const_iterator last, int& counter)
{
    for (; first != last; ++first) {
        const KwCompNode& node = **first;
        if (!isListed(node))
            continue;
        // A radio group's heading takes no number but each listed member takes one, so a group of
        // 3 listed members uses 3 numbers.
        if (const KwRadioGroup* radio = dynamic_cast<const KwRadioGroup*>(&node)) {
            std::cout << "\n  " << radio->getDescription() << "\n";
            for (const boost::shared_ptr<KwComponent>& member : radio->members)
                if (isListed(*member))
                    numbered(counter) << ". (" << member->getStatusChar() << ") " << member->getDescription() << "\n";
            std::cout << "\n";
        } else if (const KwSubGroup* group = dynamic_cast<const KwSubGroup*>(&node)) {
            // A subgroup takes one number, which opens it; its suffix counts the selected
            // components inside the group.
            numbered(counter) << ". [" << group->getStatusChar() << "] <+> " << group->getDescription() << " // "
                              << selectedText(*manager, currentProduct, group->name) << "\n";
        } else if (const KwComponent* component = dynamic_cast<const KwComponent*>(&node)) {
            // A required component shows "*" instead of a toggle box but still uses a number, and
            // selectNumber counts it too.
            if (component->isRequired())
                numbered(counter) << ".  *  " << component->getDescription() << "\n";
            else
                numbered(counter) << ". [" << component->getStatusChar() << "] " << component->getDescription() << "\n";
        } else {
            // Any other node kind is an internal error, and selectNumber throws the same one.
            throw internal_error(SOURCE_NAME, LINE_UNKNOWN_NODE);
        }
    }
}

void TextDlgComponents::show()
{
    Messages messages;
    int counter = 1;
    if (atTopLevel()) {
        std::string shownName;  // of the current product
        const productNames_t offered = offeredProducts();
        // With several products the top level first lists the offered ones from 1, so the
        // component numbers continue after them; with 2 products, for example, the first component
        // is number 3.
        if (products.size() > 1) {
            showHeader(messages.get("components_page_hdr"));
            std::cout << messages.get("components_page_body1") << "\n\n";
            for (const auto& entry : offered) {
                const bool current = entry.first == currentProduct;
                std::cout << counter++ << ". (" << (current ? '*' : ' ') << ") " << entry.second << "  ........ "
                          << selectedText(*manager, entry.first, "") << "\n";
                if (current)
                    shownName = entry.second;
            }
        } else {
            // A single product that is not among the offered ones leaves nothing to title the page
            // with.
            if (offered.empty())
                throw internal_error(SOURCE_NAME, LINE_NO_OFFERED_PRODUCT);
            showHeader(messages.get("components_page_hdr1") + offered.front().second);
            std::cout << " " << selectedText(*manager, offered.front().first, "") << "\n";
            shownName = offered.front().second;
        }
        // shownName stays empty if the current product is not among the offered ones.
        std::cout << "\n" << format_message(messages.get("components_page_body2"), shownName) << "\n\n";
    } else {
        showHeader(messages.get("components_page_hdr") + " / " +
                   boost::static_pointer_cast<KwGroup>(openGroups.back())->name);
        std::cout << messages.get("components_page_body3") << "\n";
    }
    const ComponentManager::nodes_t& nodes = level();
    showNodes(nodes.begin(), nodes.end(), counter);
    // lineCount is the highest number printed, product lines included.
    lineCount = counter - 1;
    std::cout << "\n"
              << messages.get(hasSubGroups(nodes.begin(), nodes.end()) ? "components_page_bottom_toggle_groups"
                                                                       : "components_page_bottom_toggle_components")
              << "\n\n";
    // Forward is offered only at the top level; inside a group, back leaves the group.
    showLegend({atTopLevel() ? "wizard_legend_f_forward" : nullptr, "wizard_legend_b_back", "wizard_legend_q_quit",
                "wizard_legend_a_select_all", "wizard_legend_d_deselect_all"},
               "wizard_prompt_action_or_number");
}

bool TextDlgComponents::selectNumber(int n)
{
    int number = 0;
    // Numbers are matched in the order show printed them: the offered products first (only at the
    // top level with several products), then the listed nodes.
    if (atTopLevel() && products.size() > 1) {
        for (const auto& entry : offeredProducts()) {
            if (++number == n) {
                currentProduct = entry.first;
                return true;
            }
        }
    }
    for (const boost::shared_ptr<KwCompNode>& node : level()) {
        if (!isListed(*node))
            continue;
        if (const KwRadioGroup* radio = dynamic_cast<const KwRadioGroup*>(node.get())) {
            for (const boost::shared_ptr<KwComponent>& member : radio->members) {
                // Radio members are counted one by one, just as they were printed.
                if (isListed(*member) && ++number == n) {
                    changeState(member);
                    return true;
                }
            }
        } else if (dynamic_cast<const KwSubGroup*>(node.get())) {
            if (++number == n) {
                // Opening a group only pushes it; the next show lists its children.
                openGroups.push_back(node);
                return true;
            }
        } else if (const boost::shared_ptr<KwComponent> component = boost::dynamic_pointer_cast<KwComponent>(node)) {
            if (++number == n) {
                changeState(component);
                return true;
            }
        } else {
            throw internal_error(SOURCE_NAME, LINE_UNKNOWN_NODE);
        }
    }
    // A number past the last line changes nothing, and the caller prints the retry prompt.
    return false;
}

bool TextDlgComponents::canLeave()
{
    // Forward is refused while no component at all is selected.
    if (manager->isAnySelected())
        return true;
    showMessage(Messages().get("components_atleast_one"));
    return false;
}

void TextDlgComponents::markLevel(request_mode_t request)
{
    ComponentsChangeset changeset;
    const ComponentManager::nodes_t& nodes = level();
    // Marks every node of the current level for the current product with the request: install for
    // A, leave for D.
    ComponentsChangeset::MarkSubtree(&changeset, currentProduct, request, true, true).mark(nodes.begin(), nodes.end());
    // A conflict shows in the confirmation, which then refuses the change.
    manager->resolveComponents(&changeset);
    // The changes are applied only when the user confirms them.
    if (confirmChanges(changeset))
        manager->applyChangeset(&changeset);
}

DialogResult TextDlgComponents::run()
{
    openGroups.clear();
    // The view starts at the first element of products; with none, the current product is empty.
    currentProduct = products.empty() ? std::string() : *products.begin();
    // When everything is installed and no build supports uninstall, there is nothing to do here,
    // so the wizard quits.
    if (manager->isAllInstalled() && !uninstallSupport) {
        std::cout << "\n" << Messages().get("components_allready_installed") << "\n";
        return QUIT;
    }
    show();
    for (;;) {
        const bool top = atTopLevel();
        // The default answer is forward at the top level and back inside a group.
        const Answer answer = askAction(choiceList(top ? "F/b/q/a/d" : "B/q/a/d", lineCount), top ? "F" : "B");
        // A number that selectNumber refuses falls through to the retry prompt.
        if (isNumber(answer)) {
            if (selectNumber(number(answer))) {
                show();
                continue;
            }
        } else if (const std::optional<DialogResult> move = navigation(answer, top ? "FBQ" : "BQ")) {
            // Inside a group, back leaves the group; forward needs something requested.
            if (*move == BACK && !top)
                openGroups.pop_back();
            else if (*move != FORWARD || canLeave())
                return *move;
            // Reached after leaving a group, or when forward is refused because nothing is
            // selected.
            show();
            continue;
        } else if (isLetter(answer, 'A') || isLetter(answer, 'D')) {
            // A and D act only on the level in view, not on the whole tree.
            markLevel(isLetter(answer, 'A') ? REQ_INSTALL : REQ_LEAVE);
            show();
            continue;
        }
        std::cout << Messages().get("wizard_prompt_action_or_number_retry");
    }
}
