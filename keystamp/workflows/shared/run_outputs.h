// What one run of a page writes beside the operator's files and what it
// replaces there, put in place as a whole when the run succeeds and taken
// back as a whole when it does not: a failed run leaves every folder as it
// found it, and an output is replaced only by a run that succeeded.
//
// Whatever stands under a name the run writes (an earlier output, or an
// original the secured file takes the place of) is first set aside beside
// it as "<file>.<stamp>.orig" ("-<n>" before ".orig" while that name is
// taken). Where the run's own rename replaces the name, it is set aside as
// a second hard link, so the name never goes missing meanwhile (by a rename
// where the file system has no links); where a tool writes the name, it is
// moved aside by a rename, so that no byte of it is written. A folder under
// such a name is never set aside: the run fails instead.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace wf {

class PageHost;

class RunOutputs {
 public:
  RunOutputs(PageHost& host, const QString& stamp);
  // Takes the run back unless Commit() succeeded, then removes the run's
  // temporaries.
  ~RunOutputs();
  RunOutputs(const RunOutputs&) = delete;
  RunOutputs& operator=(const RunOutputs&) = delete;

  // A step of this run is about to write `path` itself: what stands there
  // now is set aside first. False when it could not be.
  bool Reserve(const QString& path);

  // The secured `output` takes the place of the original `input` now, the
  // original set aside first.
  enum class Replaced { kDone, kNotSetAside, kNotRenamed };
  Replaced ReplaceOriginal(const QString& output, const QString& input);

  // `staged`, complete, is put at `target` by Commit(); a failure there is
  // reported with "Cannot put <target> in place" and the box failTitle /
  // failText.
  void Stage(const QString& staged, const QString& target, const QString& failTitle,
             const QString& failText);

  // A file of the run that must not outlive it (a clear key, an unsigned
  // package on its way to be signed): removed whenever the run ends, or now.
  void AddTemporary(const QString& path);
  void RemoveTemporary(const QString& path);

  // The run has succeeded: every staged output goes to its target in turn,
  // then what was set aside goes. When a target cannot take its output, the
  // failure is reported and the whole run is taken back; false then.
  bool Commit();

 private:
  struct Entry {
    QString path;    // a name the run wrote
    QString backup;  // what stood under path before, set aside; empty: nothing stood there
    bool bOriginal;  // path is an original that its secured file replaced
  };
  struct Staged {
    QString staged, target, failTitle, failText;
  };

  // bMove: rename the entry away; else link it, or rename it where that fails.
  bool SetAside(const QString& path, bool bOriginal, bool bMove);
  void Undo();

  PageHost& host_;
  const QString stamp_;
  QList<Entry> done_;
  QList<Staged> staged_;
  QStringList temporaries_;
  bool committed_ = false;
};

}  // namespace wf
