/*
 * Defines a settings group that carries only a description and counts as complete once every
 * setting in every branch reports complete, so an empty group is complete.
 */
#include "installer/ParamGroup.h"

ParamGroup::ParamGroup(const boost::shared_ptr<KwComponent>& owner, const std::string& description)
    : SubParams(owner, "__SUBGROUP")
{
    setTexts("__group_cant_have_name__", description, "__group_cant_have_errmsg__");
}

bool ParamGroup::isComplete() const
{
    for (const auto& branch : getBranches())
        for (const param_ptr_t& setting : branch.second)
            if (!setting->isComplete())
                return false;
    return true;
}
