// Call log of the Java stand-ins, in the format of the other bin-folder
// tools: when KS_TOOL_LOG names a file, one line per run is appended:
// tool name, working folder and each argument, separated by tabs, with
// backslash, tab and newline inside a field written as \\ \t \n.
import java.io.FileOutputStream;
import java.io.IOException;
import java.nio.charset.StandardCharsets;

final class ToolLog {
  private ToolLog() {}

  private static String field(String s) {
    return s.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n");
  }

  static void call(String tool, String[] args) {
    String log = System.getenv("KS_TOOL_LOG");
    if (log == null || log.isEmpty()) return;
    StringBuilder line = new StringBuilder(field(tool));
    line.append('\t').append(field(System.getProperty("user.dir")));
    for (String a : args) line.append('\t').append(field(a));
    line.append('\n');
    try (FileOutputStream out = new FileOutputStream(log, true)) {
      out.write(line.toString().getBytes(StandardCharsets.UTF_8));
    } catch (IOException e) {
      // The log is a test aid; a tool never fails because of it.
    }
  }
}
