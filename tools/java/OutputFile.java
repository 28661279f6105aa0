// The output of a Java stand-in, written as the C++ tools write theirs: under
// a unique temporary beside the target (created new, never an existing name,
// so no link or other run's file is opened) and renamed over the target only
// when complete. A link at the target's name is replaced, not followed; a
// regular file there passes its permissions on; a new file gets 0666 less
// the umask; a folder or special file there is refused. On failure the
// temporary is removed and the target keeps what it had.
//
// An output that another program writes (signapk) goes through a Staged
// output instead: a private folder (0700, made new) beside the target, in
// which the program writes the file under the target's name; commit() renames
// it over the target by the same rules, discard() removes the folder.
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.channels.SeekableByteChannel;
import java.nio.file.DirectoryStream;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.security.SecureRandom;
import java.util.EnumSet;
import java.util.Set;

final class OutputFile {
  private static final String CHARS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  private static final SecureRandom RANDOM = new SecureRandom();

  private OutputFile() {}

  // One look at the target: another run may put its own output there at any
  // moment, and two looks could see "nothing" and then "something". Returns
  // the permissions a replacement keeps (null: none to keep), or refuses.
  private static Set<PosixFilePermission> look(Path absolute, Path target) throws IOException {
    PosixFileAttributes found;
    try {
      found = Files.readAttributes(absolute, PosixFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
    } catch (NoSuchFileException e) {
      return null;
    }
    if (found.isRegularFile()) return found.permissions();
    if (found.isSymbolicLink()) return null;
    throw new IOException(target + " is not a regular file");
  }

  private static void moveInPlace(Path temp, Path absolute, Set<PosixFilePermission> keep) throws IOException {
    if (keep != null) Files.setPosixFilePermissions(temp, keep);
    Files.move(temp, absolute, StandardCopyOption.ATOMIC_MOVE);
  }

  private static String randomSuffix() {
    StringBuilder name = new StringBuilder();
    for (int i = 0; i < 6; i++) name.append(CHARS.charAt(RANDOM.nextInt(CHARS.length())));
    return name.toString();
  }

  static void write(Path target, byte[] data) throws IOException {
    Path absolute = target.toAbsolutePath();
    Set<PosixFilePermission> keep = look(absolute, target);
    // Until it is complete a replacement is the owner's alone.
    FileAttribute<?>[] attrs = keep == null ? new FileAttribute<?>[0]
        : new FileAttribute<?>[] {PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rw-------"))};
    Path temp = null;
    SeekableByteChannel channel = null;
    for (int attempt = 0; attempt < 100 && channel == null; attempt++) {
      temp = absolute.resolveSibling(absolute.getFileName() + "." + randomSuffix());
      try {
        channel = Files.newByteChannel(temp, EnumSet.of(StandardOpenOption.CREATE_NEW, StandardOpenOption.WRITE), attrs);
      } catch (FileAlreadyExistsException e) {
        temp = null;
      }
    }
    if (channel == null) throw new IOException("cannot create a temporary file beside " + target);
    try {
      try (SeekableByteChannel out = channel) {
        ByteBuffer buffer = ByteBuffer.wrap(data);
        while (buffer.hasRemaining()) out.write(buffer);
      }
      moveInPlace(temp, absolute, keep);
    } catch (IOException | RuntimeException e) {
      try {
        Files.deleteIfExists(temp);
      } catch (IOException ignored) {
        // the failure being reported is the one that matters
      }
      throw e;
    }
  }

  // A file that another program writes, in a private folder beside its target.
  static final class Staged {
    private final Path target;
    private final Path absolute;
    private final Set<PosixFilePermission> keep;
    private final Path folder;
    private boolean done;

    private Staged(Path target, Path absolute, Set<PosixFilePermission> keep, Path folder) {
      this.target = target;
      this.absolute = absolute;
      this.keep = keep;
      this.folder = folder;
    }

    static Staged beside(Path target) throws IOException {
      Path absolute = target.toAbsolutePath();
      Set<PosixFilePermission> keep = look(absolute, target);
      Path parent = absolute.getParent();
      String prefix = "." + absolute.getFileName() + ".";
      for (int attempt = 0; attempt < 100; attempt++) {
        Path folder = parent.resolve(prefix + randomSuffix());
        try {
          Files.createDirectory(folder,
              PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------")));
          return new Staged(target, absolute, keep, folder);
        } catch (FileAlreadyExistsException e) {
          // another name
        }
      }
      throw new IOException("cannot create a private folder beside " + target);
    }

    // Where the program writes the output.
    Path file() {
      return folder.resolve(absolute.getFileName());
    }

    // Gives the finished file the target's name; the folder goes.
    synchronized void commit() throws IOException {
      if (done) throw new IOException(target + " was abandoned before it was complete");
      moveInPlace(file(), absolute, keep);
      done = true;
      Files.deleteIfExists(folder);
    }

    // Removes the folder with whatever the program left in it; the target
    // keeps what it had. Does nothing after commit().
    synchronized void discard() {
      if (done) return;
      done = true;
      try (DirectoryStream<Path> left = Files.newDirectoryStream(folder)) {
        for (Path p : left) Files.deleteIfExists(p);
      } catch (IOException ignored) {
        // the folder is gone already, or the removal below reports nothing either
      }
      try {
        Files.deleteIfExists(folder);
      } catch (IOException ignored) {
        // nothing more can be done on the way out
      }
    }
  }
}
