/*
 * Turns option names and value words into calls on the search driver. A name finds its row, the
 * row's type decides how the value word becomes an int, and the row's setter hands that int to the
 * driver. Start-up goes through the same setters, so defaults and later changes take one path.
 */
#include "protocol/Options.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "search/IterativeDeeping.h"

namespace {
const UciOption OPTION_ROWS[] = {
    // The search needs a table: the size stays within the range offered.
    {"Hash", OptionType::SPIN, 64, 1, 16384, true, nullptr, [](IterativeDeeping& d, int mb) { d.setHashMb(mb); }},
    {"Nullmove", OptionType::CHECK, 1, 0, 1, true, nullptr, [](IterativeDeeping& d, int on) { d.setNullMove(on); }},
    {"Clear Hash", OptionType::BUTTON, 0, 0, 0, true, nullptr, [](IterativeDeeping& d, int) { d.clearTable(); }},
    {"Ponder", OptionType::CHECK, 1, 0, 1, true, [](const IterativeDeeping& d) { return int(d.isPonderEnabled()); },
     [](IterativeDeeping& d, int on) { d.setPonderEnabled(on); }},
    {"OwnBook", OptionType::CHECK, 1, 0, 1, false, nullptr, [](IterativeDeeping& d, int on) { d.setUseBook(on); }},
};

std::string lowered(const char* text) {
    std::string low(text);
    for (char& c : low) c = char(std::tolower(static_cast<unsigned char>(c)));
    return low;
}
}  // namespace

const std::span<const UciOption> UCI_OPTIONS(OPTION_ROWS);

// Only the row's name is lowered here, so a name passed with capitals finds nothing.
const UciOption* findOption(const std::string& loweredName) {
    for (const UciOption& option : UCI_OPTIONS)
        if (loweredName == lowered(option.name)) return &option;
    return nullptr;
}

std::string optionReplyLine(const UciOption& option, const IterativeDeeping& driver) {
    std::string line = std::string("option name ") + option.name;
    // Ponder has such a callback, so a repeated "uci" shows its present state; the other rows show
    // their fixed default.
    const int value = option.shown ? option.shown(driver) : option.defaultValue;
    switch (option.type) {
        case OptionType::SPIN:
            return line + " type spin default " + std::to_string(value) + " min " + std::to_string(option.min) +
                   " max " + std::to_string(option.max);
        case OptionType::CHECK: return line + " type check default " + (value ? "true" : "false");
        case OptionType::BUTTON: break;
    }
    return line + " type button";
}

int optionValue(const UciOption& option, const std::string& word) {
    switch (option.type) {
        case OptionType::SPIN:
            // Text without digits reads as 0 and is then clamped: for Hash "abc" gives 1 and
            // "99999" gives 16384.
            return int(std::clamp(std::strtol(word.c_str(), nullptr, 10), long(option.min), long(option.max)));
        case OptionType::CHECK: return word == "true";
        case OptionType::BUTTON: break;
    }
    return 0;
}

void applyOptionDefaults(IterativeDeeping& driver, std::initializer_list<OptionValue> instead) {
    for (const UciOption& option : UCI_OPTIONS) {
        // A button's setter is an action, here clearing the table, not a value to start with.
        if (option.type == OptionType::BUTTON) continue;
        int value = option.defaultValue;
        // Names are compared with their capitals; one that matches no row has no effect.
        for (const OptionValue& other : instead)
            if (std::strcmp(other.name, option.name) == 0) value = other.value;
        option.set(driver, value);
    }
}
