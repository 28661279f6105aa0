// The output of a Java stand-in, written as the C++ tools write theirs: under
// a unique temporary beside the target (created new, never an existing name,
// so no link or other run's file is opened) and renamed over the target only
// when complete. A link at the target's name is replaced, not followed; a
// regular file there passes its permissions on; a new file gets 0666 less
// the umask; a folder or special file there is refused. On failure the
// temporary is removed and the target keeps what it had.
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.channels.SeekableByteChannel;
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

  static void write(Path target, byte[] data) throws IOException {
    Path absolute = target.toAbsolutePath();
    // One look at the target: another run may put its own output there at
    // any moment, and two looks could see "nothing" and then "something".
    Set<PosixFilePermission> keep = null;
    PosixFileAttributes found = null;
    try {
      found = Files.readAttributes(absolute, PosixFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
    } catch (NoSuchFileException e) {
      found = null;
    }
    if (found != null && found.isRegularFile()) {
      keep = found.permissions();
    } else if (found != null && !found.isSymbolicLink()) {
      throw new IOException(target + " is not a regular file");
    }
    // Until it is complete a replacement is the owner's alone.
    FileAttribute<?>[] attrs = keep == null ? new FileAttribute<?>[0]
        : new FileAttribute<?>[] {PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rw-------"))};
    Path temp = null;
    SeekableByteChannel channel = null;
    for (int attempt = 0; attempt < 100 && channel == null; attempt++) {
      StringBuilder name = new StringBuilder(absolute.getFileName().toString()).append('.');
      for (int i = 0; i < 6; i++) name.append(CHARS.charAt(RANDOM.nextInt(CHARS.length())));
      temp = absolute.resolveSibling(name.toString());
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
      if (keep != null) Files.setPosixFilePermissions(temp, keep);
      Files.move(temp, absolute, StandardCopyOption.ATOMIC_MOVE);
    } catch (IOException | RuntimeException e) {
      try {
        Files.deleteIfExists(temp);
      } catch (IOException ignored) {
        // the failure being reported is the one that matters
      }
      throw e;
    }
  }
}
