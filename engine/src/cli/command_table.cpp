/*
 * Maps each command word to its handler for qvl_dispatch, which matches argv[1] against these
 * words as long options and runs the handler at the matched index. Some words share a handler, so
 * keysig and keysig3, or bl2enc and bl2enc3, do the same work.
 */
#include "command_table.h"

#include "handlers.h"

// Exactly kQvlCommandCount entries: more fail to compile and fewer leave null words and handlers.
// An exact word wins over longer ones, so keysig selects index 3, while an abbreviation such as
// bl2 matches several words and falls back to help.
const QvlCommand g_qvl_commands[kQvlCommandCount] = {
    {"sigchk", qvl_sig_check},         // 0
    {"rsacheck", qvl_rsa_check},       // 1
    {"rsagen", qvl_rsa_gen},           // 2
    {"keysig", qvl_key_sig},           // 3
    {"keybnd", qvl_key_bnd},           // 4
    {"keysig3", qvl_key_sig_v3},       // 5
    {"keybnd3", qvl_key_bnd_v3},       // 6
    {"binsig", qvl_bin_sig},           // 7
    {"bootsig", qvl_boot_sig},         // 8
    {"bootsig3", qvl_boot_sig_v3},     // 9
    {"imgsig", qvl_img_sig},           // 10
    {"mksd", qvl_mk_sd},               // 11
    {"sha", qvl_sha},                  // 12
    {"upgsig", qvl_upgrade_sig},       // 13
    {"mkpsd", qvl_mk_password},        // 14
    {"mkcusid", qvl_mk_customer_id},   // 15
    {"bl2sig", qvl_bl2_sig},           // 16
    {"bl2enc", qvl_bl2_enc},           // 17
    {"bl2sig3", qvl_bl2_sig_v3},       // 18
    {"bl2enc3", qvl_bl2_enc},          // 19
    {"bl3enc", qvl_bl3_enc},           // 20
    {"bl3sig", qvl_bl3_sig},           // 21
    {"bl3sig3", qvl_bl3_sig_v3},       // 22
    {"bootmk", qvl_boot_make},         // 23
    {"bootmk3", qvl_boot_make_v3},     // 24
    {"efsgen", qvl_efuse_gen},         // 25
    {"efsgen3", qvl_efuse_gen_v3},     // 26
    {"bin2hex", qvl_bin2hex},          // 27
    {"efsproc", qvl_efuse_process},    // 28
    {"bl30sig", qvl_bl30_sig},         // 29
    {"bl30enc", qvl_bl30_enc},         // 30
    {"bl40sig", qvl_bl40_sig},         // 31
    {"bl40enc", qvl_bl40_enc},         // 32
    {"pxpproc", qvl_pxp_proc},         // 33
    {"help", qvl_show_help},           // 34
};
