// Director: list records and the integer lists of the bundle's text files.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "stage/Director.h"

namespace {

// Float item to int, toward zero; values beyond int saturate instead of being undefined.
int truncate(float v) {
  // NaN maps to 0. The bounds compare as floats, where 2147483647 rounds to 2^31, so anything at
  // or past it saturates before the cast.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0f) return std::numeric_limits<int>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

// A list whose count was written out of range by hand is read as the nearest valid count.
int itemCount(const DirList& list) { return std::clamp<int>(list.count, 0, MAXLISTSIZE); }

// The platform string's integer reading: leading white space, a sign, digits up
// to the first other character; no digits give 0; overflow saturates.
int intValue(const std::string& token) {
  // Example: " -12x" skips the blank, reads the sign and stops at 'x', giving -12; "abc" gives 0.
  size_t i = 0;
  while (i < token.size() && std::isspace(static_cast<unsigned char>(token[i]))) ++i;
  bool negative = false;
  if (i < token.size() && (token[i] == '-' || token[i] == '+')) negative = token[i++] == '-';
  long long v = 0;
  while (i < token.size() && std::isdigit(static_cast<unsigned char>(token[i]))) {
    v = v * 10 + (token[i++] - '0');
    // Capping at 2^31 stops long runs of digits from overflowing while still letting "-2147483648"
    // come out exact.
    if (v > 2147483648LL) v = 2147483648LL;
  }
  if (negative) v = -v;
  return static_cast<int>(std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

DirList Director::blankList() {
  DirList list;
  list.count = 0;
  // Items live in slots 1..count; slot 0 is what getLast reads on an empty list.
  list.val[0] = 0;
  return list;
}

DirList Director::initList(double endMarker, std::initializer_list<double> values) {
  return initList(endMarker, std::span<const double>(values.begin(), values.size()));
}

DirList Director::initList(double endMarker, std::span<const double> values) {
  DirList list = blankList();
  for (double v : values) {
    if (v == endMarker) break;
    if (list.count == MAXLISTSIZE) break;  // the record holds no more
    // Pre-increment puts item i at slot i, keeping the list 1-based.
    list.val[++list.count] = static_cast<float>(v);
  }
  return list;
}

void Director::add(DirList* list, float value) {
  // The copy is written back only on success, so a refused add, including one on a negative count,
  // leaves the caller's list untouched.
  DirList l = *list;
  if (l.count < 0 || l.count >= MAXLISTSIZE) {
    platform::logDiag("stage", "list full (%d items): add refused", static_cast<int>(l.count));
    return;
  }
  l.val[l.count + 1] = value;
  l.count += 1;
  *list = l;
}

void Director::append(DirList* list, float value) { add(list, value); }

void Director::setAt(DirList* list, int index, float value) {
  DirList l = *list;
  if (index < 0) return;
  if (index <= l.count) {
    if (index <= MAXLISTSIZE) l.val[index] = value;
    *list = l;
    return;
  }
  // Setting past the end pads with zeros: count 2, setAt(5, v) zeroes slots 3 and 4, stores v and
  // sets count 5. Past MAXLISTSIZE it pads to the limit, logs, and leaves count unchanged.
  for (int slot = std::max<int>(l.count, 0) + 1; slot < index; ++slot) {
    if (slot == MAXLISTSIZE + 1) {
      platform::logOut("Attempt to setAt beyond limit of MAXLISTSIZE");
      break;
    }
    l.val[slot] = 0;
  }
  if (index <= MAXLISTSIZE) {
    l.val[index] = value;
    l.count = index;
  }
  *list = l;
}

void Director::addAt(DirList* list, int index, float value) {
  // index == count + 1 lands here and appends.
  if (index > list->count) {
    setAt(list, index, value);
    return;
  }
  DirList l = *list;
  if (index < 0) return;
  if (l.count >= MAXLISTSIZE) {
    platform::logDiag("stage", "list full (%d items): addAt refused", static_cast<int>(l.count));
    return;
  }
  // Shifting from the top down copies each item before it is overwritten: addAt(2, v) on [a, b, c]
  // gives [a, v, b, c].
  for (int slot = l.count; slot >= index; --slot) l.val[slot + 1] = l.val[slot];
  l.val[index] = value;
  l.count += 1;
  *list = l;
}

void Director::deleteAt(DirList* list, int index) {
  DirList l = *list;
  const int count = itemCount(l);
  // The 0 that getPos returns for a missing value falls out here, so nothing is deleted.
  if (count < 1 || index < 1 || index > count) return;
  for (int slot = index; slot < count; ++slot) l.val[slot] = l.val[slot + 1];
  l.count = count - 1;
  *list = l;
}

int Director::getAt(DirList list, int index) {
  // No check against count: slots past count are read as they stand, and index 0 reads slot 0.
  if (index < 0 || index > MAXLISTSIZE) return 0;
  return truncate(list.val[index]);
}

int Director::getLast(DirList* list) {
  if (list->count < 0 || list->count > MAXLISTSIZE) return 0;
  return truncate(list->val[list->count]);
}

int Director::getPos(DirList* list, float value) {
  const int count = itemCount(*list);
  for (int i = 1; i <= count; ++i) {
    // Matches within 0.00001, and the first match in list order wins.
    float difference = list->val[i] - value;
    if (std::fabs(static_cast<double>(difference)) < 0.00001) return i;
  }
  return 0;
}

void Director::deleteOne(DirList* list, float value) { deleteAt(list, getPos(list, value)); }

int Director::integerArrayFromFileArray(const std::string& name, int* array, int capacity) {
  if (!array || capacity <= 0) return 0;
  auto path = platform::Bundle::main().pathForResource(name, "txt");
  if (!path) return 0;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return 0;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.empty()) return 0;

  int k = 0;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    std::string token;
    // The last character ends the final token even when it is a comma; intValue stops there.
    // "1,2," gives 1, 2 and "1,2,\n" gives 1, 2.
    if (i == text.size() - 1) {
      token = text.substr(start);  // the last token keeps a trailing comma
      // Only blanks after a final comma (a line end, say) are no item.
      if (start > 0 && text[start - 1] == ',' &&
          std::all_of(token.begin(), token.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }))
        break;
    } else if (text[i] == ',') {
      token = text.substr(start, i - start);
    } else {
      continue;
    }
    // Checked only once another token is ready, so a file of exactly capacity items is read whole
    // without logging.
    if (k == capacity) {
      platform::logDiag("stage", "%s.txt holds more than %d integers; the rest is not read", name.c_str(),
                        capacity);
      break;
    }
    array[k++] = intValue(token);
    start = i + 1;
  }
  return k;
}
