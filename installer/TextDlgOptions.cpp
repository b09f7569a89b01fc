/*
 * Walks the user through the settings of the components. show counts the components that have
 * settings and those that are complete, then sets mode: 0 when all are defined, 1 when none are, 2
 * when some are. mode decides the legend, the letters choicesText offers and what run does.
 * askSettings walks the parameter tree with an Asker, which prints a numbered header for each
 * component, asks each setting by its kind and asks the user to confirm each component. The walk
 * is repeated, passing restart, for as long as a pass ends with redefine set.
 */
#include "installer/TextDlgOptions.h"

#include <iomanip>
#include <iostream>

#include "common/Messages.h"
#include "common/format_message.h"
#include "installer/KwComponent.h"
#include "installer/ParamBool.h"
#include "installer/ParamEnum.h"
#include "installer/ParamHidden.h"
#include "installer/ParamPassword.h"
#include "installer/ParamStatic.h"

namespace {

// A group of settings: a heading, nothing to answer.
bool isGroup(const param_ptr_t& setting)
{
    // Enum and yes/no settings are also SubParams yet still need an answer, so they are not
    // treated as groups.
    return boost::dynamic_pointer_cast<SubParams>(setting) && !boost::dynamic_pointer_cast<ParamEnum>(setting) &&
           !boost::dynamic_pointer_cast<ParamBool>(setting);
}

// The value offered: the accepted one, else the default, else nothing. A choice whose own value is
// accepted keeps it even while a setting of its branch is still undefined.
std::string proposedValue(const Param& setting)
{
    if (setting.Param::isComplete())
        return setting.getStoredValue();
    return setting.hasDefault() ? setting.getDefault() : std::string();
}

// Asks with `ask` until the setting accepts the answer; each refusal shows the setting's message.
template <typename Ask>
void askUntilAccepted(Param& setting, Ask ask)
{
    // The loop ends only when setValue accepts the answer.
    while (!setting.setValue(ask())) {
        std::cout << setting.getErrorMessage() << "\n";
    }
}

void askChoice(ParamEnum& setting, const std::string& proposed)
{
    const ParamEnum::choices_t& choices = setting.getChoices();
    std::cout << setting.getDescription() << "\n";
    int marked = 0;
    for (size_t i = 0; i < choices.size(); ++i) {
        // The first choice equal to the proposed value becomes the default for forward, counted
        // from 1; a proposal matching the third choice gives marked 3.
        const bool isProposed = choices[i].first == proposed;
        if (isProposed && !marked)
            marked = static_cast<int>(i) + 1;
        std::cout << std::setw(2) << i + 1 << ". (" << (isProposed ? '*' : ' ') << ") " << choices[i].second << "\n";
    }
    const int count = static_cast<int>(choices.size());
    // Four choices show "1-4", a single choice shows "1".
    const std::string range = count > 1 ? "1-" + std::to_string(count) : "1";
    Messages messages;
    std::cout << messages.get("wizard_prompt_number");
    int selected = 0;
    while (!selected) {
        const TextDialog::Answer answer = TextDialog::askAction(range, "F");
        if (TextDialog::isNumber(answer) && TextDialog::number(answer) >= 1 && TextDialog::number(answer) <= count)
            selected = TextDialog::number(answer);
        else if (TextDialog::isLetter(answer) && TextDialog::letter(answer) == 'F' && count > 0)
            selected = marked ? marked : 1;
        else
            std::cout << messages.get("wizard_prompt_number_retry");
    }
    // The stored value is the choice's key (first), not its shown text (second).
    setting.setValue(choices[selected - 1].first);
}

}  // namespace

TextDlgOptions::TextDlgOptions(ParamManager* params_) : DlgOptions(params_) {}

void TextDlgOptions::show()
{
    Messages messages;
    showHeader(messages.get("options_page_hdr"));
    const int all = params->countComponentsWithParams();
    const int defined = params->countCompleteComponents();
    std::cout << all << messages.get("options_page_body1");
    // The mode chosen here is what run and choicesText read afterwards.
    if (defined == 0) {
        std::cout << messages.get("options_page_body3");
        mode = 1;
    } else if (defined == all) {
        std::cout << messages.get("options_page_body4");
        mode = 0;
    } else {
        // With 5 components of which 3 are defined, for example, the message reports 2 undefined.
        std::cout << format_message(messages.get("options_page_body2"), all - defined);
        mode = 2;
    }
    std::cout << "\n";
    switch (mode) {
    case 1:
        showLegend({"wizard_legend_f_forward_specify_params", "wizard_legend_b_back", "wizard_legend_q_quit"},
                   "wizard_prompt_action");
        break;
    case 2:
        showLegend({"wizard_legend_f_forward_specify_params", "wizard_legend_u_specify_undefined_params",
                    "wizard_legend_b_back", "wizard_legend_q_quit"},
                   "wizard_prompt_action");
        break;
    default:
        showLegend({"wizard_legend_f_forward_skip_params", "wizard_legend_r_redefine_params_all",
                    "wizard_legend_b_back", "wizard_legend_q_quit"},
                   "wizard_prompt_action");
    }
}

std::string TextDlgOptions::choicesText() const
{
    switch (mode) {
    case 0: return "F/r/b/q";
    case 1: return "F/b/q";
    case 2: return "F/u/b/q";
    default: return "b/q";
    }
}

DialogResult TextDlgOptions::run()
{
    show();
    for (;;) {
        const Answer answer = askAction(choicesText(), "F");
        if (const std::optional<DialogResult> move = navigation(answer, "FBQ"))
            return *move == FORWARD && mode != 0 ? askSettings() : *move;
        // U asks only the settings that are still undefined, and only when some are defined and
        // some are not.
        if (isLetter(answer, 'U') && mode == 2)
            return askSettings(true);
        // "U" is not offered when everything is defined, but taken there like "R".
        if ((isLetter(answer, 'R') || isLetter(answer, 'U')) && mode == 0)
            return askSettings();
        std::cout << Messages().get("wizard_prompt_action_retry");
    }
}

DialogResult TextDlgOptions::askSettings(bool undefinedOnly)
{
    // The state of each pass is reset before the walk, and a new pass follows whenever the user
    // asked to redefine a component.
    Asker asker(undefinedOnly);
    do {
        asker.component.reset();
        asker.redefine = false;
        asker.number = 0;
        params->walk(asker, asker.restart, true);
    } while (asker.redefine);
    return FORWARD;
}

TextDlgOptions::Asker::Asker(bool undefinedOnly_) : undefinedOnly(undefinedOnly_) {}

void TextDlgOptions::Asker::visit(param_ptr_t setting)
{
    // Once redefine is requested, the rest of this pass is skipped.
    if (redefine)
        return;
    // When only undefined settings are asked, the settings that do not show are passed over.
    if (undefinedOnly && !shows(setting)) {
        // Still given its value, without announcing a component for it.
        if (boost::dynamic_pointer_cast<ParamHidden>(setting) && !setting->Param::isComplete())
            askSetting(setting);
        return;
    }
    // The first of a setting's components owns it; a change of owner closes the previous component
    // with a confirmation before the next header is printed.
    const boost::shared_ptr<KwComponent>& owner = setting->getComponents().front();
    if (owner != component) {
        if (component) {
            confirmComponent();
            if (redefine) {
                // The settings of the refused component are forced to show on the next pass, even
                // if they are now complete.
                askAgain = asked;
                return;
            }
        }
        ++number;
        component = owner;
        // restart remembers the component's first setting, and askSettings hands it to the next
        // walk.
        restart = setting;
        asked.clear();
        std::cout << "\n\n" << number << ") Component: " << owner->getDescription() << "\n\n";
    }
    asked.insert(setting);
    askSetting(setting);
}

void TextDlgOptions::Asker::finish()
{
    // The last component has no later change of owner to close it, so it is confirmed here.
    if (redefine || !component)
        return;
    confirmComponent();
    if (redefine)
        askAgain = asked;
}

bool TextDlgOptions::Asker::shows(const param_ptr_t& setting) const
{
    // Settings kept from a refused component show regardless of their state.
    if (askAgain.count(setting))
        return true;
    if (boost::dynamic_pointer_cast<ParamHidden>(setting))
        return false;
    // A plain setting shows while it is incomplete; a group shows if any setting nested in any of
    // its branches would.
    if (!isGroup(setting))
        return !setting->Param::isComplete();
    for (const SubParams::branches_t::value_type& branch :
         boost::dynamic_pointer_cast<SubParams>(setting)->getBranches())
        for (const param_ptr_t& nested : branch.second)
            if (shows(nested))
                return true;
    return false;
}

void TextDlgOptions::Asker::confirmComponent()
{
    Messages messages;
    std::cout << format_message(messages.get("options_page_body5"), component->getDescription()) << "\n";
    showLegend({"wizard_legend_f_forward", "wizard_legend_r_redefine_params_one"}, "wizard_prompt_action");
    for (;;) {
        const Answer answer = askAction("F/r", "F");
        // Only forward ends the question; back and quit are not accepted here.
        if (navigation(answer, "F"))
            return;
        if (isLetter(answer, 'R')) {
            redefine = true;
            return;
        }
        std::cout << messages.get("wizard_prompt_action_retry");
    }
}

void TextDlgOptions::Asker::askSetting(const param_ptr_t& setting)
{
    const std::string proposed = proposedValue(*setting);
    if (const auto choice = boost::dynamic_pointer_cast<ParamEnum>(setting)) {
        askChoice(*choice, proposed);
    } else if (boost::dynamic_pointer_cast<ParamBool>(setting)) {
        // Yes/no settings store true or false but offer yes or no as the proposal.
        const std::string offered = proposed == "true" ? "yes" : proposed == "false" ? "no" : proposed;
        std::cout << setting->getDescription() << "\n";
        askUntilAccepted(*setting, [&] { return askText(setting->getName(), offered); });
    } else if (boost::dynamic_pointer_cast<SubParams>(setting)) {
        // A group only prints its heading and asks nothing.
        std::cout << "\n --- " << setting->getDescription() << " ---\n";
    } else if (boost::dynamic_pointer_cast<ParamPassword>(setting)) {
        std::cout << setting->getDescription() << "\n";
        askUntilAccepted(*setting, [&] { return askPassword(setting->getName(), proposed); });
    } else if (boost::dynamic_pointer_cast<ParamStatic>(setting)) {
        // A static setting takes its default without asking, but still prints it.
        const std::string text = setting->getDefault();
        std::cout << setting->getDescription() << "\n" << setting->getName() << ": " << text << "\n";
        setting->setValue(text);
    } else if (boost::dynamic_pointer_cast<ParamHidden>(setting)) {
        // A hidden setting takes its default silently and prints no blank line after.
        setting->setValue(setting->getDefault());
        return;
    } else {
        std::cout << setting->getDescription() << "\n";
        askUntilAccepted(*setting, [&] { return askText(setting->getName(), proposed); });
    }
    std::cout << "\n";
}
