/*
 * Works on paths purely as text, without asking the file system. Clean, Rel and Base set the
 * volume name apart through VolumeNameLength and handle the rest by element. Join and Rel rely on
 * Clean: Rel compares cleaned paths, so it meets no doubled separators and finds ".." only at the
 * front.
 */
#include "base/path.h"

#include "base/unicode.h"

namespace quenlow {

std::size_t VolumeNameLength(std::string_view path, const System& sys) {
  if (!sys.windows_paths) return 0;
  if (path.size() >= 2 && path[1] == ':') {
    char c = path[0];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return 2;
  }
  // A network share: two separators, a host name, a separator, a share name.
  if (path.size() >= 5 && sys.IsSeparator(path[0]) && sys.IsSeparator(path[1]) &&
      !sys.IsSeparator(path[2]) && path[2] != '.') {
    std::size_t n = 3;
    while (n < path.size() && !sys.IsSeparator(path[n])) ++n;
    // The share name needs at least one character: "//host/share/a" has a volume of 12 bytes,
    // while "//host/" has none and gives 0.
    if (n + 1 < path.size() && !sys.IsSeparator(path[n + 1])) {
      ++n;
      while (n < path.size() && !sys.IsSeparator(path[n])) ++n;
      return n;
    }
  }
  return 0;
}

bool IsAbs(std::string_view path, const System& sys) {
  if (!sys.windows_paths) return !path.empty() && path[0] == '/';
  std::size_t v = VolumeNameLength(path, sys);
  if (v > 2) return true;  // a network share
  // A drive alone doesn't make a path absolute: "C:x" has a volume of 2 but no separator after it.
  return v == 2 && path.size() > 2 && sys.IsSeparator(path[2]);
}

std::string Clean(std::string_view original, const System& sys) {
  const char sep = sys.separator;
  std::size_t vol_len = VolumeNameLength(original, sys);
  std::string volume(original.substr(0, vol_len));
  if (sys.windows_paths) {
    for (char& c : volume) {
      if (c == '/') c = '\\';
    }
  }
  std::string_view path = original.substr(vol_len);
  if (path.empty()) {
    if (vol_len > 1 && sys.IsSeparator(original[0])) return volume;  // a bare network share
    return volume + ".";
  }

  const bool rooted = sys.IsSeparator(path[0]);
  const std::size_t n = path.size();
  std::string out;
  out.reserve(n);
  // r is the read position in path. dotdot is the length of out that a ".." may not cut into: the
  // root separator, or the leading ".." elements kept so far.
  std::size_t r = 0, dotdot = 0;
  if (rooted) {
    out.push_back(sep);
    r = dotdot = 1;
  }
  while (r < n) {
    if (sys.IsSeparator(path[r])) {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || sys.IsSeparator(path[r + 1]))) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' &&
               (r + 2 == n || sys.IsSeparator(path[r + 2]))) {
      // The branch before this one took a "." that ends the path, so path[r + 1] was in range when
      // the condition read it.
      r += 2;
      if (out.size() > dotdot) {
        // Remove the last element written.
        std::size_t w = out.size() - 1;
        while (w > dotdot && out[w] != sep) --w;
        // The separator before the element goes too: "a/b" is cut to 1 byte, "a". At the dotdot
        // mark the cut stops, so "/a" becomes "/".
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out.push_back(sep);
        out += "..";
        // This ".." can't be undone by a later one: for "../../a/.." the mark moves to 2, then 5,
        // and the last ".." removes only "/a".
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back(sep);
      for (; r < n && !sys.IsSeparator(path[r]); ++r) out.push_back(path[r]);
    }
  }
  if (out.empty()) out.push_back('.');
  if (sys.windows_paths && vol_len == 0) {
    // Without a volume of its own, a path must not gain one by cleaning: a first element that
    // holds ":" ("a/../C:/x", "c:x") would read as a drive, and a rooted "\??\" as the
    // system's device namespace.
    const std::size_t first = out.find(sep);
    if (out.substr(0, first).find(':') != std::string::npos) {
      out.insert(0, std::string(".") + sep);
    } else if (out.size() >= 3 && out[0] == sep && out[1] == '?' && out[2] == '?') {
      out.insert(0, std::string(1, sep) + ".");
    }
  }
  return volume + out;
}

std::string Join(std::initializer_list<std::string_view> elems, const System& sys) {
  std::string joined;
  bool any = false;
  for (auto e : elems) {
    // An empty element must add no separator, or a leading one would turn "b" into the rooted
    // "/b".
    if (e.empty()) continue;
    if (any) joined.push_back(sys.separator);
    joined.append(e);
    any = true;
  }
  if (!any) return "";
  return Clean(joined, sys);
}

namespace {

// Whether a and b name the same thing: byte for byte, or on Windows ignoring letter case.
bool SameWord(std::string_view a, std::string_view b, const System& sys) {
  if (!sys.windows_paths) return a == b;
  while (!a.empty() && !b.empty()) {
    Decoded x = DecodeRune(a), y = DecodeRune(b);
    // Characters whose upper-case forms share a lower-case form count as equal. Each side then
    // advances by its own size, as the two may be encoded in different lengths.
    if (x.rune != y.rune && ToLower(ToUpper(x.rune)) != ToLower(ToUpper(y.rune))) return false;
    a.remove_prefix(x.size);
    b.remove_prefix(y.size);
  }
  return a.empty() && b.empty();
}

}  // namespace

Result<std::string> Rel(std::string_view basepath, std::string_view targpath, const System& sys) {
  const char sep = sys.separator;
  std::string base_vol(basepath.substr(0, VolumeNameLength(basepath, sys)));
  std::string targ_vol(targpath.substr(0, VolumeNameLength(targpath, sys)));
  std::string base = Clean(basepath, sys);
  std::string targ = Clean(targpath, sys);
  if (SameWord(targ, base, sys)) return std::string(".");
  // Clean keeps the length of the volume, changing at most its slashes, so the lengths measured on
  // the uncleaned paths still fit here.
  base.erase(0, base_vol.size());
  targ.erase(0, targ_vol.size());
  if (base == ".") {
    base.clear();
  } else if (base.empty() && base_vol.size() > 2) {
    // Otherwise the share's root would count as unrooted and every rooted target on that share
    // would fail the test below.
    base = std::string(1, sep);  // the root of a network share
  }
  auto cant = [&] {
    return Fail("Rel: can't make " + std::string(targpath) + " relative to " +
                std::string(basepath));
  };
  const bool base_rooted = !base.empty() && base[0] == sep;
  const bool targ_rooted = !targ.empty() && targ[0] == sep;
  if (base_rooted != targ_rooted || !SameWord(base_vol, targ_vol, sys)) return cant();

  // Find the first element in which the two differ.
  std::size_t bl = base.size(), tl = targ.size(), b0 = 0, bi = 0, t0 = 0, ti = 0;
  // Whole elements are compared, so "/ab" never matches "/a". For base "/a/b" and target "/a/c/d"
  // the loop stops with b0 and t0 both at 3, at "b" and "c/d".
  for (;;) {
    while (bi < bl && base[bi] != sep) ++bi;
    while (ti < tl && targ[ti] != sep) ++ti;
    if (!SameWord(std::string_view(targ).substr(t0, ti - t0),
                  std::string_view(base).substr(b0, bi - b0), sys)) {
      break;
    }
    if (bi < bl) ++bi;
    if (ti < tl) ++ti;
    b0 = bi;
    t0 = ti;
    if (b0 >= bl && t0 >= tl) break;
  }
  // Climbing out of a ".." would need the name of the directory it left, which the text doesn't
  // hold.
  if (std::string_view(base).substr(b0, bi - b0) == "..") return cant();
  if (b0 != bl) {
    // Elements of base are left: climb above them first.
    std::string out = "..";
    // The first ".." covers one element and each separator left adds another: "b/c" needs "../..".
    for (std::size_t i = b0; i < bl; ++i) {
      if (base[i] == sep) (out += sep) += "..";
    }
    if (t0 != tl) (out += sep) += targ.substr(t0);
    return out;
  }
  return targ.substr(t0);
}

std::string Base(std::string_view path, const System& sys) {
  if (path.empty()) return ".";
  while (!path.empty() && sys.IsSeparator(path.back())) path.remove_suffix(1);
  // Trailing separators are already gone, so "C:\" is just its volume here, leaves nothing and
  // gives a single separator.
  path.remove_prefix(VolumeNameLength(path, sys));
  std::size_t i = path.size();
  while (i > 0 && !sys.IsSeparator(path[i - 1])) --i;
  path.remove_prefix(i);
  if (path.empty()) return std::string(1, sys.separator);
  return std::string(path);
}

std::vector<std::string> SplitList(std::string_view list, const System& sys) {
  const char sep = sys.windows_paths ? ';' : ':';
  std::vector<std::string> elems;
  for (std::size_t start = 0;;) {
    std::size_t end = list.find(sep, start);
    if (end == std::string_view::npos) end = list.size();
    elems.emplace_back(list.substr(start, end - start));
    // The test comes after the append, so "a:" on Linux gives "a" and an empty element, and an
    // empty list gives one empty element.
    if (end == list.size()) return elems;
    start = end + 1;
  }
}

}  // namespace quenlow
