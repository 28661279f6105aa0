// signapk.jar of the bin folder: Debian's signapk (the OTA signing tool)
// behind a launcher that writes the call log first. The jar's manifest puts
// Debian's jar on the class path, so "java -jar signapk.jar -w cert key in
// out" runs it with the workflows' argument lists unchanged.
//
// signapk writes its output (the last argument) as it goes, so the launcher
// hands it a file in a private folder beside the output instead and gives
// that file the output's name only when signapk returned: a full disk, a
// signing error or a stop leaves no partial package under the output's name.
// signapk ends the Java machine itself when it fails; the shutdown hook then
// removes the private folder, as it does on SIGTERM, SIGINT and SIGHUP.
import java.io.IOException;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.nio.file.Paths;

public final class SignApkLauncher {
  private SignApkLauncher() {}

  public static void main(String[] args) throws Throwable {
    ToolLog.call("signapk.jar", args);
    Method main;
    try {
      main = Class.forName("com.android.signapk.SignApk").getMethod("main", String[].class);
    } catch (ClassNotFoundException e) {
      System.err.println("signapk.jar: Debian package signapk is not installed (run scripts/install-deps.sh)");
      System.exit(127);
      return;
    }
    main.setAccessible(true);  // Debian's SignApk class is not public
    String[] staged = args.clone();
    OutputFile.Staged output = null;
    // Fewer than four arguments (certificate, key, input, output) name no
    // output: signapk prints its usage.
    if (args.length >= 4 && !args[args.length - 1].startsWith("-")) {
      try {
        output = OutputFile.Staged.beside(Paths.get(args[args.length - 1]));
      } catch (IOException e) {
        System.err.println("signapk.jar: error: " + e.getMessage());
        System.exit(1);
        return;
      }
      staged[args.length - 1] = output.file().toString();
      Runtime.getRuntime().addShutdownHook(new Thread(output::discard));
    }
    try {
      main.invoke(null, (Object) staged);
    } catch (InvocationTargetException e) {
      if (output != null) output.discard();
      throw e.getCause();
    }
    if (output == null) return;
    try {
      output.commit();
    } catch (IOException e) {
      System.err.println("signapk.jar: error: cannot write " + args[args.length - 1] + ": " + e.getMessage());
      System.exit(1);
    }
  }
}
