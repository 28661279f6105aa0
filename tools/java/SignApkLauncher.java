// signapk.jar of the bin folder: Debian's signapk (the OTA signing tool)
// behind a launcher that writes the call log first. The jar's manifest puts
// Debian's jar on the class path, so "java -jar signapk.jar -w cert key in
// out" runs it with the workflows' argument lists unchanged.
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;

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
    try {
      main.invoke(null, (Object) args);
    } catch (InvocationTargetException e) {
      throw e.getCause();
    }
  }
}
