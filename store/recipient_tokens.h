// Recipient tokens: an identity, or a group written as "(组)" followed by the group's name.
// Shared by every place that turns tokens into addresses (panes, command line).
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "store/config_store.h"

namespace store {

inline constexpr const char* kGroupTokenPrefix = "(组)";

// The token that stands for the named group.
std::string GroupToken(const std::string& groupName);
// The group name of a group token; nullopt for an identity token.
std::optional<std::string> GroupTokenName(const std::string& token);
// The addresses (Accountname) of the named group's contacts in their stored order; nullopt when
// the address book has no group of exactly that name.
std::optional<std::vector<std::string>> GroupAddresses(const ConfigStore& config,
                                                       const std::string& groupName);
// Splits a text of tokens joined by ";"; empty tokens are dropped.
std::vector<std::string> SplitRecipientTokens(const std::string& text);

}  // namespace store
