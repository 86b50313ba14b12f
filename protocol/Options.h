// The engine's options, one row each: the "uci" reply, "setoption" and the values the engine
// starts with are all read from the rows.
#pragma once

#include <initializer_list>
#include <span>
#include <string>

class IterativeDeeping;

enum class OptionType { SPIN, CHECK, BUTTON };

struct UciOption {
    const char* name;  // as the reply prints it; matched in lower case
    OptionType type;
    // The value the engine starts with; a check's is 0 or 1, a button has none.
    int defaultValue, min, max;
    bool listed;  // in the "uci" reply
    // The value the reply shows as the default, where that is the current one; none: defaultValue.
    int (*shown)(const IterativeDeeping& driver);
    // Takes the value read: a spin's number, a check's 0 or 1, nothing for a button.
    void (*set)(IterativeDeeping& driver, int value);
};

extern const std::span<const UciOption> UCI_OPTIONS;

// The row of a name given in lower case, or none.
const UciOption* findOption(const std::string& loweredName);
// The row's line of the "uci" reply.
std::string optionReplyLine(const UciOption& option, const IterativeDeeping& driver);
// The value word of a "setoption" line as the option's type reads it: a spin's number within its
// range, a check's "true" as 1.
int optionValue(const UciOption& option, const std::string& word);

// A start-up value other than the row's default, for a driver that is not the engine's own.
struct OptionValue {
    const char* name;  // as the row has it
    int value;
};
// Sets every option but the buttons through its setter: to the row's default, or to the value
// given instead for that name.
void applyOptionDefaults(IterativeDeeping& driver, std::initializer_list<OptionValue> instead = {});
