// Every command handler of the engine. A handler gets the whole argument
// vector (argv[1] is the command word), parses its own options from argv[2]
// on, and returns 0 on success or a failure code distinct for each failing
// check. A handler never exits the process itself.
#pragma once

int qvl_sig_check(int argc, char** argv);       // sigchk
int qvl_rsa_check(int argc, char** argv);       // rsacheck
int qvl_rsa_gen(int argc, char** argv);         // rsagen
int qvl_key_sig(int argc, char** argv);         // keysig
int qvl_key_bnd(int argc, char** argv);         // keybnd
int qvl_key_sig_v3(int argc, char** argv);      // keysig3
int qvl_key_bnd_v3(int argc, char** argv);      // keybnd3
int qvl_bin_sig(int argc, char** argv);         // binsig
int qvl_boot_sig(int argc, char** argv);        // bootsig
int qvl_boot_sig_v3(int argc, char** argv);     // bootsig3
int qvl_img_sig(int argc, char** argv);         // imgsig
int qvl_img_sig_android9(int argc, char** argv);  // imgsig of a header-version-1 image
int qvl_mk_sd(int argc, char** argv);           // mksd
int qvl_sha(int argc, char** argv);             // sha
int qvl_upgrade_sig(int argc, char** argv);     // upgsig
int qvl_mk_password(int argc, char** argv);     // mkpsd
int qvl_mk_customer_id(int argc, char** argv);  // mkcusid
int qvl_bl2_sig(int argc, char** argv);         // bl2sig
int qvl_bl2_enc(int argc, char** argv);         // bl2enc, bl2enc3
int qvl_bl2_sig_v3(int argc, char** argv);      // bl2sig3
int qvl_bl3_enc(int argc, char** argv);         // bl3enc
int qvl_bl3_sig(int argc, char** argv);         // bl3sig
int qvl_bl3_sig_v3(int argc, char** argv);      // bl3sig3
int qvl_boot_make(int argc, char** argv);       // bootmk
int qvl_boot_make_v3(int argc, char** argv);    // bootmk3
int qvl_efuse_gen(int argc, char** argv);       // efsgen
int qvl_efuse_gen_v3(int argc, char** argv);    // efsgen3
int qvl_bin2hex(int argc, char** argv);         // bin2hex
int qvl_efuse_process(int argc, char** argv);   // efsproc
int qvl_bl30_sig(int argc, char** argv);        // bl30sig
int qvl_bl30_enc(int argc, char** argv);        // bl30enc
int qvl_bl40_sig(int argc, char** argv);        // bl40sig
int qvl_bl40_enc(int argc, char** argv);        // bl40enc
int qvl_pxp_proc(int argc, char** argv);        // pxpproc
int qvl_show_help(int argc, char** argv);       // help; always 0
