/*
 * Lets the user choose an installation type for each chosen product. run starts at the first
 * chosen product and loops on the prompt. When more than one product is chosen, show prints a
 * numbered product list followed by the types of the current product, and it records the last
 * number in lastNumber. selectNumber reads a number with the same layout and either switches the
 * current product or stores the first name of a type through chosenFor.
 */
#include "installer/TextDlgInstTypes.h"

#include <iomanip>
#include <iostream>

#include "common/Messages.h"
#include "common/format_message.h"
#include "installer/BuildManager.h"
#include "installer/ComponentManager.h"
#include "installer/Release.h"

TextDlgInstTypes::TextDlgInstTypes(BuildManager* builds_, ComponentManager* components_)
    : DlgInstTypes(builds_, components_)
{
}

DialogResult TextDlgInstTypes::run()
{
    // componentList is cleared on each visit and set only when L is answered, which also leaves
    // the page forward.
    componentList = false;
    // With no chosen product there is nothing to ask, so the page passes forward.
    if (chosen.empty())
        return FORWARD;
    currentProduct = chosen.front().first;
    show();
    for (;;) {
        const Answer answer = askAction(choiceList("F/b/q", lastNumber), "F");
        // A number that selectNumber refuses falls through to the letter checks and ends in the
        // retry prompt.
        if (isNumber(answer) && selectNumber(number(answer))) {
            show();
            continue;
        }
        if (isLetter(answer, 'L')) {
            componentList = true;
            return FORWARD;
        }
        if (const std::optional<DialogResult> move = navigation(answer, "FBQ"))
            return *move;
        std::cout << Messages().get("wizard_prompt_action_or_number_retry");
    }
}

void TextDlgInstTypes::show()
{
    Messages messages;
    const InstTypes& data = components->instTypes;
    const InstTypes::product_t& current = data.getProduct(currentProduct);
    std::string title = current.name;
    // Without a build manager, or with no selected release, the title is just the product name; a
    // release that is found adds its codename.
    const std::string releaseId = builds ? builds->getSelectedReleaseId(currentProduct) : std::string();
    if (!releaseId.empty()) {
        if (const boost::shared_ptr<Release> release = builds->findRelease(releaseId))
            title += " " + release->get_codename();
    }

    int number = 0;
    if (chosen.size() == 1) {
        showHeader(format_message(messages.get("insttypes_page_hdr1"), title));
        std::cout << messages.get("insttypes_page_body") << "\n\n";
    } else {
        showHeader(messages.get("insttypes_page_hdr"));
        std::cout << messages.get("insttypes_page_body") << "\n\n";
        // Products are numbered from 1, so the type numbers continue after them; 2 products put
        // the first type at number 3.
        for (const InstTypes::product_t& product : data.getProducts()) {
            const std::string& type = InstTypes::getType(product, chosenFor(product.id)).names.front();
            std::cout << std::setw(2) << ++number << ". (" << (product.id == currentProduct ? '*' : ' ') << ") "
                      << product.name << " (" << type << " installation)\n";
        }
        std::cout << "\n" << format_message(messages.get("insttypes_page_hdr1"), title) << ":\n\n";
    }
    const std::string& chosenType = chosenFor(currentProduct);
    for (const InstTypes::type_t& type : current.types) {
        // A type is marked when its first name equals the name stored for the product.
        std::cout << std::setw(2) << ++number << ". (" << (type.names.front() == chosenType ? '*' : ' ') << ") "
                  << type.names.front() << "\n       " << type.description << "\n\n";
    }
    lastNumber = number;

    std::cout << "\n";
    showLegend({"wizard_legend_f_forward", "wizard_legend_b_back", "wizard_legend_q_quit"},
               "wizard_prompt_action_or_number");
}

bool TextDlgInstTypes::selectNumber(int number)
{
    const InstTypes& data = components->instTypes;
    int first = 1;  // the number of the first type
    // Mirrors show: with several chosen products, numbers 1 to products pick a product and the
    // types start at products + 1.
    if (chosen.size() > 1) {
        const int products = static_cast<int>(data.getProducts().size());
        if (number >= 1 && number <= products) {
            currentProduct = data.getProducts()[number - 1].id;
            return true;
        }
        first = products + 1;
    }
    const InstTypes::product_t& current = data.getProduct(currentProduct);
    const int index = number - first;
    // With 2 products and 3 types, for example, number 5 gives index 2, the last type, while 6
    // gives index 3 and is refused.
    if (number < first || index >= static_cast<int>(current.types.size()))
        return false;
    chosenFor(currentProduct) = current.types[index].names.front();
    return true;
}
