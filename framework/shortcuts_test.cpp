// The accelerator grammar: what parses, to which combination, and what is refused.
#include "framework/shortcuts.h"

#include <gtest/gtest.h>

namespace tobri::fw {
namespace {

// Runs parse_shortcut over two tables of texts. The first test checks the modifier bits, key,
// canonical text and id of those that parse; the second checks the exact message for those
// refused.
TEST(ShortcutGrammar, TextsOfOneCombinationShareItsIdAndCanonicalText) {
  struct Case {
    const char* text;
    uint32_t modifiers;
    const char* key;
    const char* canonical;
  };
  for (const Case& c : {
           // The rows vary case, order and aliases: "alt+ctrl+n" must give KeyN with both modifier
           // bits, written back as "Control+Alt+KeyN", since the canonical order is fixed whatever
           // the input's. A key with no modifier parses too, with modifiers 0.
           Case{"Alt+Backquote", kShortcutAlt, "Backquote", "Alt+Backquote"},
           Case{"Control+Alt+KeyN", kShortcutControl | kShortcutAlt, "KeyN", "Control+Alt+KeyN"},
           Case{"alt+ctrl+n", kShortcutControl | kShortcutAlt, "KeyN", "Control+Alt+KeyN"},
           Case{"Shift+Alt+Backquote", kShortcutShift | kShortcutAlt, "Backquote", "Alt+Shift+Backquote"},
           Case{"Control+Alt+Shift+Backquote", kShortcutControl | kShortcutAlt | kShortcutShift, "Backquote",
                "Control+Alt+Shift+Backquote"},
           Case{"CommandOrControl+Digit1", kShortcutControl, "Digit1", "Control+Digit1"},
           Case{"Super+F5", kShortcutSuper, "F5", "Super+F5"},
           Case{"Meta+f24", kShortcutSuper, "F24", "Super+F24"},
           Case{"Option+space", kShortcutAlt, "Space", "Alt+Space"},
           Case{"KeyA", 0, "KeyA", "KeyA"},
       }) {
    const auto parsed = parse_shortcut(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message;
    EXPECT_EQ(parsed->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(parsed->key, c.key) << c.text;
    EXPECT_EQ(parsed->text(), c.canonical) << c.text;
    // Parsing the canonical text again must give the same id, so aliases of one combination cannot
    // count as two shortcuts.
    EXPECT_EQ(parsed->id, parse_shortcut(c.canonical)->id) << c.text;
  }
  // Without this, an id that ignored the modifiers would pass every check above.
  EXPECT_NE(parse_shortcut("Alt+Backquote")->id, parse_shortcut("Alt+Shift+Backquote")->id);
}

TEST(ShortcutGrammar, MalformedTextsAreRefusedWithWhatIsWrong) {
  struct Case {
    std::string text;
    const char* message;
  };
  for (const Case& c : {
           // An unknown word is reported as a key even in a modifier's place. The last row has 4 +
           // 61 = 65 characters, one past the limit, and the length is reported rather than the
           // unknown key.
           Case{"", "an empty shortcut"},
           Case{"Alt+", "an empty part in the shortcut"},
           Case{"Alt++N", "an empty part in the shortcut"},
           Case{"Alt", "a shortcut needs a key"},
           Case{"KeyN+Alt", "the key must come last, after the modifiers"},
           Case{"Alt+KeyN+KeyM", "the key must come last, after the modifiers"},
           Case{"Hyper+KeyN", "unknown key `Hyper`"},
           Case{"Alt+F25", "unknown key `F25`"},
           Case{"Alt+F0", "unknown key `F0`"},
           Case{"Alt+Keyé", "unknown key `Keyé`"},
           Case{"Alt+" + std::string(61, 'A'), "a shortcut of more than 64 characters"},
       }) {
    const auto parsed = parse_shortcut(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().message, c.message) << c.text;
  }
}

}  // namespace
}  // namespace tobri::fw
