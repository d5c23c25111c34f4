/*
 * Resolves symbolic links by walking the path one element at a time and asking the system about
 * each prefix. The resolved part grows in dest, while path holds the text still to be walked. When
 * an element turns out to be a link, its target is put in front of the remaining text and the walk
 * goes on from there, so links inside targets are resolved by the same loop.
 */
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "base/path.h"

namespace quenlow::platform {
namespace {

constexpr int kMaxLinks = 255;

// readlink cuts a long target silently and adds no NUL, so a result that fills the buffer may be
// incomplete. A target of exactly 256 bytes is therefore read again with 512.
Result<std::string> ReadLink(const std::string& path) {
  std::vector<char> buf(256);
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return Fail("readlink " + path + ": " + ::strerror(errno));
    if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), n);
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

Result<std::string> EvalSymlinks(std::string_view input) {
  if (input.empty()) return std::string();
  // The system would stop reading the path at a NUL byte and resolve a different one.
  if (input.find('\0') != std::string_view::npos) {
    return Fail("lstat " + std::string(input) + ": " + ::strerror(EINVAL));
  }
  std::string path(input);
  // The length of the root, which backing up never removes from dest.
  std::size_t vol_len = (!path.empty() && path[0] == '/') ? 1 : 0;
  std::string dest = path.substr(0, vol_len);
  int links = 0;
  // Whether dest, as built so far, names a directory; "." and ".." may only follow one.
  bool dest_is_dir = true;

  for (std::size_t start = vol_len, end = vol_len; start < path.size(); start = end) {
    while (start < path.size() && path[start] == '/') ++start;
    end = start;
    while (end < path.size() && path[end] != '/') ++end;
    if (end == start) break;
    std::string_view elem = std::string_view(path).substr(start, end - start);

    if (elem == "." || elem == "..") {
      // Backing up is done on the text alone, so "file/.." has to be refused here as the system
      // would refuse it.
      if (!dest_is_dir) {
        std::string probe = dest + "/" + std::string(elem);
        return Fail("lstat " + probe + ": " + ::strerror(ENOTDIR));
      }
      if (elem == ".") continue;
      // Back up over the last element of dest, unless there is none or it is a kept "..".
      std::size_t r = dest.size();
      while (r > vol_len && dest[r - 1] != '/') --r;
      bool has_slash = r > vol_len;
      std::size_t last_start = has_slash ? r : vol_len;
      std::string_view last = std::string_view(dest).substr(last_start);
      // With nothing to remove, ".." is kept: an empty dest becomes "..", and ".." becomes
      // "../..".
      if (dest.size() <= vol_len || last == "..") {
        if (dest.size() > vol_len) dest += "/";
        dest += "..";
      } else {
        dest.resize(has_slash ? r - 1 : vol_len);
      }
      continue;
    }

    if (!dest.empty() && dest.back() != '/') dest += "/";
    dest += elem;

    struct stat st;
    if (::lstat(dest.c_str(), &st) != 0) return Fail("lstat " + dest + ": " + ::strerror(errno));
    if (!S_ISLNK(st.st_mode)) {
      dest_is_dir = S_ISDIR(st.st_mode);
      continue;
    }
    // Counts links over the whole walk, which is what ends a loop: the 256th link fails.
    if (++links > kMaxLinks) return Fail("EvalSymlinks: too many links in " + std::string(input));
    auto link = ReadLink(dest);
    if (!link) return Fail(link.error());
    // elem views the old path and must not be used after this.
    path = *link + path.substr(end);
    if (!link->empty() && (*link)[0] == '/') {
      dest.assign(1, '/');
      vol_len = 1;
      end = 1;
    } else {
      // A relative target starts from the directory holding the link, so the link's own name is
      // taken off dest.
      std::size_t r = dest.size();
      while (r > vol_len && dest[r - 1] != '/') --r;
      dest.resize(r > vol_len ? r - 1 : vol_len);
      end = 0;
    }
    dest_is_dir = true;
  }
  return Clean(dest, System::Current());
}

}  // namespace quenlow::platform
