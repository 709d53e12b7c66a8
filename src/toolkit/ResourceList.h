#pragma once

// Resource lists: the named settings a widget is configured with when it is
// created, such as {"CAPTION", "OK"} or {"ICON", 111}. Every name carries
// exactly one value, an integer or a text. Each widget class keeps a table of
// the names it knows; names are upper-case words compared exactly.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// One value of a resource list: an integer or a text (which may be null).
class ResourceValue {
  public:
    ResourceValue(int integer) : integer(integer) {}
    ResourceValue(const char* text) : text(text), isText(true) {}

    bool IsText() const { return isText; }
    std::int32_t Integer() const { return integer; }
    const char* Text() const { return text; }

  private:
    std::int32_t integer = 0;
    const char* text = nullptr;
    bool isText = false;
};

struct Resource {
    const char* name;
    ResourceValue value;
};

// The resources as the application writes them: {{"DISPOSITION", 1}, {"TICKFREQ", 10}}.
using ResourceList = std::initializer_list<Resource>;

// One row of a class's resource table. A text resource stores a copy of its text
// (null stays unset) in a text member; an integer resource stores its value in an
// integer member. A row with neither member accepts its value and stores nothing.
template <class Class>
struct ResourceDescriptor {
    const char* name;
    std::int32_t Class::*integerMember = nullptr;
    std::optional<std::string> Class::*textMember = nullptr;
};

// Ends the process with the fatal report "Bad value for resource NAME" of the
// module: the row wants a text and was given an integer, or the reverse.
[[noreturn]] void ReportBadResourceValue(const char* module, const char* name);

// Looks the name up in the class's table, in order, and stores the value in the
// row's member; returns whether the table knows the name. A later value of the
// same name replaces an earlier one.
template <class Class>
bool ApplyResourceTable(Class& object, std::span<const ResourceDescriptor<Class>> table,
                        const char* name, const ResourceValue& value, const char* module) {
    for (const ResourceDescriptor<Class>& row : table) {
        if (std::string_view(row.name) != name) {
            continue;
        }
        if (row.textMember != nullptr) {
            if (!value.IsText()) {
                ReportBadResourceValue(module, name);
            }
            if (value.Text() != nullptr) {
                object.*row.textMember = std::string(value.Text());
            } else {
                (object.*row.textMember).reset();
            }
        } else if (row.integerMember != nullptr) {
            if (value.IsText()) {
                ReportBadResourceValue(module, name);
            }
            object.*row.integerMember = value.Integer();
        }
        return true;
    }
    return false;
}
