// VeritySigner.jar: signs a dm-verity table for the Android 5.1/6.0 verity
// page. Arguments: the table file, an unencrypted PKCS#8 RSA private key in
// DER form, the signature file to write. The signature is SHA-256 with RSA
// (PKCS#1 v1.5) over the table's bytes, as many bytes as the key's modulus.
// Exit codes: 0 written, 1 wrong arguments, 2 unusable key, 3 file error.
// Diagnostics go to standard error, the channel the workflow logs.
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.security.GeneralSecurityException;
import java.security.KeyFactory;
import java.security.PrivateKey;
import java.security.Signature;
import java.security.spec.PKCS8EncodedKeySpec;

public final class VeritySigner {
  private VeritySigner() {}

  public static void main(String[] args) {
    ToolLog.call("VeritySigner.jar", args);
    if (args.length != 3) {
      System.err.println("usage: java -jar VeritySigner.jar <table> <key.pk8> <signature file>");
      System.exit(1);
    }
    Path table = Paths.get(args[0]);
    Path key = Paths.get(args[1]);
    Path out = Paths.get(args[2]);
    byte[] signature;
    try {
      byte[] data = Files.readAllBytes(table);
      PrivateKey pk = KeyFactory.getInstance("RSA").generatePrivate(new PKCS8EncodedKeySpec(Files.readAllBytes(key)));
      Signature signer = Signature.getInstance("SHA256withRSA");
      signer.initSign(pk);
      signer.update(data);
      signature = signer.sign();
    } catch (IOException e) {
      System.err.println("VeritySigner.jar: error: cannot read " + e.getMessage());
      System.exit(3);
      return;
    } catch (GeneralSecurityException | ClassCastException e) {
      System.err.println("VeritySigner.jar: error: " + key + " is not an unencrypted PKCS#8 RSA key: " + e);
      System.exit(2);
      return;
    }
    try {
      OutputFile.write(out, signature);
    } catch (IOException e) {
      System.err.println("VeritySigner.jar: error: cannot write " + out + ": " + e);
      System.exit(3);
    }
    System.err.println("VeritySigner.jar: " + signature.length + "-byte signature of " + table + " written to " + out);
  }
}
