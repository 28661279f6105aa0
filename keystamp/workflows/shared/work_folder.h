// The work folder of a page: made by the page itself, new and owner-only,
// beside the page's input, and known afterwards by what it is (device and
// inode) rather than by its name, which anyone who can write to the input's
// folder can give to a folder or a link of their own.
#pragma once

#include <QString>

namespace wf {

struct PageWorkFolder {
  // The stamp of the page's input choice: it names the page's outputs and is
  // the first name its work folders try. Kept when the folder goes.
  QString stamp;
  // The folder the page made, empty while it has none.
  QString path;
  quint64 device = 0;
  quint64 inode = 0;
  // The folder holds what the unpack left in it and nothing a run changed.
  bool bUnpacked = false;

  bool HasFolder() const { return !path.isEmpty(); }
  // `path` still names the very folder the page made: a folder (not a link
  // to one), the same device and inode, owned by this user.
  bool IsIntact() const;
  // A run may work on the folder as it stands: it is the one `workPath`
  // names, intact, and holds what the unpack left and nothing a run changed.
  bool IsFresh(const QString& workPath) const;
};

// Makes a new folder parent + "/" + name for the page, with mkdir (never
// taking over what is there: a folder, a file or a link, even a dangling
// one) and mode 0700 whatever the umask. The name is folder.stamp, or, while
// that name is taken, the stamp of the next second that is free. The stamp
// itself stays. False (and no folder recorded) when the parent is missing or
// no folder can be made there.
bool MakePageWorkFolder(PageWorkFolder& folder, const QString& parent);

// Removes the page's folder with everything in it, but only while it is
// still the one the page made: a folder or link put at its name since stays
// as it is. The page has no folder afterwards either way.
void RemovePageWorkFolder(PageWorkFolder& folder);

// A run that cannot use the page's folder as it stands starts from the
// input in a new one: the old folder goes (RemovePageWorkFolder), then a new
// one is made in `parent` (MakePageWorkFolder), named by the stamp of the
// input choice, or by the current time's when the page has none (kept as
// its stamp then).
enum class Renewal {
  kMade,
  kOldStays,  // the old folder, still the page's own, could not be removed
  kNotMade,   // no new folder could be made
};
Renewal RenewPageWorkFolder(PageWorkFolder& folder, const QString& parent);

}  // namespace wf
