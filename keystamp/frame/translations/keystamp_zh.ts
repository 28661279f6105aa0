<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Keystamp_RDN</name>
    <message>
        <source>Do not use non-English file paths</source>
        <translation>请勿使用非英文文件路径</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>...Please Wait...</source>
        <translation>...请稍候...</translation>
    </message>
    <message>
        <source>Failed!</source>
        <translation>失败!</translation>
    </message>
    <message>
        <source>Do not use non-english file path!</source>
        <translation>请勿使用非英文文件路径!</translation>
    </message>
    <message>
        <source>Not an existing regular file: %1</source>
        <translation>不是已存在的普通文件: %1</translation>
    </message>
    <message>
        <source>Cannot read the file %1</source>
        <translation>无法读取文件 %1</translation>
    </message>
    <message>
        <source>before_sign img</source>
        <translation>before_sign 镜像检查</translation>
    </message>
    <message>
        <source>before_sign img failed!</source>
        <translation>before_sign 镜像检查失败!</translation>
    </message>
    <message>
        <source>Not have avb info footer, Return Code: 0x%1</source>
        <translation>没有AVB信息尾部, 返回码: 0x%1</translation>
    </message>
    <message>
        <source>build avb sign</source>
        <translation>AVB重新签名</translation>
    </message>
    <message>
        <source>Input user Key</source>
        <translation>选择用户密钥</translation>
    </message>
    <message>
        <source>RSA1024 private key file (*.k1a);;RSA2048 private key file (*.k2a)</source>
        <translation>RSA1024私钥文件 (*.k1a);;RSA2048私钥文件 (*.k2a)</translation>
    </message>
    <message>
        <source>Input Aes Key</source>
        <translation>选择AES密钥</translation>
    </message>
    <message>
        <source>User aes key file (*.aes);;Advanced any file(*.*)</source>
        <translation>用户AES密钥文件 (*.aes);;任意文件(*.*)</translation>
    </message>
    <message>
        <source>Input singed user Key</source>
        <translation>选择已签名的用户密钥</translation>
    </message>
    <message>
        <source>Quarvel singed key file (*.sig)</source>
        <translation>Quarvel已签名密钥文件 (*.sig)</translation>
    </message>
    <message>
        <source>Bind key</source>
        <translation>绑定密钥</translation>
    </message>
    <message>
        <source>Start bind process failed!</source>
        <translation>绑定进程启动失败!</translation>
    </message>
    <message>
        <source>Failed! binded key file is not exist!</source>
        <translation>失败! 绑定后的密钥文件不存在!</translation>
    </message>
    <message>
        <source>BindKey:</source>
        <translation>绑定后的密钥:</translation>
    </message>
    <message>
        <source>gen efuse patten</source>
        <translation>生成efuse文件</translation>
    </message>
    <message>
        <source>failed in gen efuse patten</source>
        <translation>生成efuse文件失败</translation>
    </message>
    <message>
        <source>Bind key and efuse patten</source>
        <translation>绑定密钥并生成efuse文件</translation>
    </message>
    <message>
        <source>Success!</source>
        <translation>成功!</translation>
    </message>
    <message>
        <source>The efuse pattern %1 was not written by this run</source>
        <translation>efuse文件 %1 不是本次运行写入的</translation>
    </message>
    <message>
        <source>Build efuse patten</source>
        <translation>生成efuse文件</translation>
    </message>
    <message>
        <source>Start gen efuse patten failed!</source>
        <translation>efuse文件生成进程启动失败!</translation>
    </message>
    <message>
        <source>Failed! efuse SECURE_BOOT_SET file is not exist!</source>
        <translation>失败! efuse文件 SECURE_BOOT_SET 不存在!</translation>
    </message>
    <message>
        <source>BuildEfuse:</source>
        <translation>生成的efuse文件:</translation>
    </message>
    <message>
        <source>Encrypt failed!</source>
        <translation>加密失败!</translation>
    </message>
    <message>
        <source>Rename encrypt files</source>
        <translation>重命名加密后的文件</translation>
    </message>
    <message>
        <source>Copy efuse</source>
        <translation>复制efuse文件</translation>
    </message>
    <message>
        <source>Remove efuse file</source>
        <translation>删除efuse文件</translation>
    </message>
    <message>
        <source>Encrpting image</source>
        <translation>加密镜像</translation>
    </message>
    <message>
        <source>Signing OTA</source>
        <translation>签名OTA升级包</translation>
    </message>
    <message>
        <source>Input unencrypted package</source>
        <translation>选择未加密的包</translation>
    </message>
    <message>
        <source>Create work path failed!</source>
        <translation>创建工作目录失败!</translation>
    </message>
    <message>
        <source>Input folder %1 not exists!</source>
        <translation>输入目录 %1 不存在!</translation>
    </message>
    <message>
        <source>Cannot remove the old work folder %1</source>
        <translation>无法删除旧的工作目录 %1</translation>
    </message>
    <message>
        <source>Cannot put %1 in place</source>
        <translation>无法放置 %1</translation>
    </message>
    <message>
        <source>Failed! </source>
        <translation>失败! </translation>
    </message>
    <message>
        <source>failed!</source>
        <translation>失败!</translation>
    </message>
    <message>
        <source>Input Avb Key!</source>
        <translation>请选择Avb密钥!</translation>
    </message>
    <message>
        <source>Encrypt bootloader</source>
        <translation>加密bootloader</translation>
    </message>
    <message>
        <source>EncryptedUboot:</source>
        <translation>加密后的bootloader:</translation>
    </message>
    <message>
        <source>Failed! Encrypted bootloader not exit!</source>
        <translation>失败! 加密后的bootloader不存在!</translation>
    </message>
    <message>
        <source>Gen efuse</source>
        <translation>生成efuse文件</translation>
    </message>
    <message>
        <source>Failed in gen efuse</source>
        <translation>生成efuse文件失败</translation>
    </message>
    <message>
        <source>Efuse:</source>
        <translation>efuse文件:</translation>
    </message>
    <message>
        <source>Failed! Efuse not exit</source>
        <translation>失败! efuse文件不存在</translation>
    </message>
    <message>
        <source>Failed! Encrypted bl2 not exit</source>
        <translation>失败! 加密后的bl2不存在</translation>
    </message>
    <message>
        <source>Failed! Encrypted tpl not exit</source>
        <translation>失败! 加密后的tpl不存在</translation>
    </message>
    <message>
        <source>Failed! Encrypted sd.bin not exit</source>
        <translation>失败! 加密后的sd.bin不存在</translation>
    </message>
    <message>
        <source>Encrypt DTB</source>
        <translation>加密DTB</translation>
    </message>
    <message>
        <source>Encrypt kernel</source>
        <translation>加密内核</translation>
    </message>
    <message>
        <source>EncryptedBoot:</source>
        <translation>加密后的内核:</translation>
    </message>
    <message>
        <source>Encrypt recovery</source>
        <translation>加密recovery</translation>
    </message>
    <message>
        <source>EncryptedRecovery:</source>
        <translation>加密后的recovery:</translation>
    </message>
    <message>
        <source>Copy new file</source>
        <translation>复制新文件</translation>
    </message>
    <message>
        <source>Start Copy process failed!</source>
        <translation>复制进程启动失败!</translation>
    </message>
    <message>
        <source>Rename  files</source>
        <translation>重命名文件</translation>
    </message>
    <message>
        <source>Pack Quarvel Burning image</source>
        <translation>打包Quarvel烧录镜像</translation>
    </message>
    <message>
        <source>image.cfg not exists!</source>
        <translation>image.cfg 不存在!</translation>
    </message>
    <message>
        <source>Pack failed!</source>
        <translation>打包失败!</translation>
    </message>
    <message>
        <source>Rename encrypt Dtb</source>
        <translation>重命名加密后的Dtb</translation>
    </message>
    <message>
        <source>Rename DTB</source>
        <translation>重命名DTB</translation>
    </message>
    <message>
        <source>Pack Android OTA package zip</source>
        <translation>打包Android OTA升级包</translation>
    </message>
    <message>
        <source>No image to update in the OTA package</source>
        <translation>OTA升级包中没有要更新的镜像</translation>
    </message>
    <message>
        <source>Copy OTA failed!</source>
        <translation>复制OTA升级包失败!</translation>
    </message>
    <message>
        <source>Sign Android OTA package zip</source>
        <translation>签名Android OTA升级包</translation>
    </message>
    <message>
        <source>Sign failed!</source>
        <translation>签名失败!</translation>
    </message>
    <message>
        <source>Input User Key File</source>
        <translation>选择用户密钥文件</translation>
    </message>
    <message>
        <source>Quarvel burnning image signature key file (*.sig)</source>
        <translation>Quarvel烧录镜像签名密钥文件 (*.sig)</translation>
    </message>
    <message>
        <source>Input Pem Key File</source>
        <translation>选择pem密钥文件</translation>
    </message>
    <message>
        <source>Android pem signature key file (*.x509.pem)</source>
        <translation>Android pem签名密钥文件 (*.x509.pem)</translation>
    </message>
    <message>
        <source>Input pem key file</source>
        <translation>选择pem密钥文件</translation>
    </message>
    <message>
        <source>Input pk8 Key File</source>
        <translation>选择pk8密钥文件</translation>
    </message>
    <message>
        <source>Android pk8 signature key file (*.pk8)</source>
        <translation>Android pk8签名密钥文件 (*.pk8)</translation>
    </message>
    <message>
        <source>Input pk8 key file</source>
        <translation>选择pk8密钥文件</translation>
    </message>
    <message>
        <source>Input Avb Key File</source>
        <translation>选择Avb密钥文件</translation>
    </message>
    <message>
        <source>Quarvel image Avb key file (*.pem)</source>
        <translation>Quarvel镜像Avb密钥文件 (*.pem)</translation>
    </message>
    <message>
        <source>Commit</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>修改</translation>
    </message>
    <message>
        <source>Quarvel burnning image (*.img)</source>
        <translation>Quarvel烧录镜像 (*.img)</translation>
    </message>
    <message>
        <source>Quarvel OTA package (*.zip)</source>
        <translation>Quarvel OTA升级包 (*.zip)</translation>
    </message>
    <message>
        <source>Sign</source>
        <translation>签名</translation>
    </message>
    <message>
        <source>Unpack image</source>
        <translation>解包镜像</translation>
    </message>
    <message>
        <source>Unpack Quarvel Burning image</source>
        <translation>解包Quarvel烧录镜像</translation>
    </message>
    <message>
        <source>Unpack failed!</source>
        <translation>解包失败!</translation>
    </message>
    <message>
        <source>bootloader file not exists!</source>
        <translation>bootloader文件不存在!</translation>
    </message>
    <message>
        <source>kernel file not exists!</source>
        <translation>内核文件不存在!</translation>
    </message>
    <message>
        <source>recovery NOT existed, so not need encrypt it</source>
        <translation>recovery不存在, 无需加密</translation>
    </message>
    <message>
        <source>_qvl_dtb NOT existed, so not need encrypt it</source>
        <translation>_qvl_dtb不存在, 无需加密</translation>
    </message>
    <message>
        <source>7z.exe zip</source>
        <translation>7z.exe 解压</translation>
    </message>
    <message>
        <source>bootloader.img not exsit</source>
        <translation>bootloader.img 不存在</translation>
    </message>
    <message>
        <source>boot.img not exsit</source>
        <translation>boot.img 不存在</translation>
    </message>
    <message>
        <source>recovery.img not exsit,not need encrypt!</source>
        <translation>recovery.img 不存在, 无需加密!</translation>
    </message>
    <message>
        <source>dt.img not exsit,not need encrypt!</source>
        <translation>dt.img 不存在, 无需加密!</translation>
    </message>
    <message>
        <source>Encrypt uboot</source>
        <translation>加密uboot</translation>
    </message>
    <message>
        <source>Start encrypt process failed!</source>
        <translation>加密进程启动失败!</translation>
    </message>
    <message>
        <source>Generate key</source>
        <translation>生成密钥</translation>
    </message>
    <message>
        <source>Failed! NED not exist!</source>
        <translation>失败! NED 不存在!</translation>
    </message>
    <message>
        <source>Failed! NEX not exist!</source>
        <translation>失败! NEX 不存在!</translation>
    </message>
    <message>
        <source>Failed! NXD not exist!</source>
        <translation>失败! NXD 不存在!</translation>
    </message>
    <message>
        <source>Text:</source>
        <translation>密钥文本:</translation>
    </message>
    <message>
        <source>Failed! Text not exist!</source>
        <translation>失败! 密钥文本不存在!</translation>
    </message>
    <message>
        <source>Failed! Aes not exist!</source>
        <translation>失败! AES密钥不存在!</translation>
    </message>
    <message>
        <source>oneStepGenerateQvlKey</source>
        <translation>一键生成密钥</translation>
    </message>
    <message>
        <source>pls select RSA length</source>
        <translation>请选择RSA密钥长度</translation>
    </message>
    <message>
        <source>Fail in mkdir for key</source>
        <translation>创建密钥目录失败</translation>
    </message>
    <message>
        <source>Not written: %1</source>
        <translation>未写入: %1</translation>
    </message>
    <message>
        <source>Failed! %1 is not exist!</source>
        <translation>失败! %1 不存在!</translation>
    </message>
    <message>
        <source>Build Quarvel keys OK</source>
        <translation>Quarvel密钥生成成功</translation>
    </message>
    <message>
        <source>Remove origin DTB </source>
        <translation>删除原始DTB </translation>
    </message>
    <message>
        <source>Remove origin files</source>
        <translation>删除原始文件</translation>
    </message>
    <message>
        <source>Restored origin file:</source>
        <translation>已恢复原始文件:</translation>
    </message>
    <message>
        <source>Input bootloader File</source>
        <translation>选择bootloader文件</translation>
    </message>
    <message>
        <source>Quarvel bootloader file (*.*)</source>
        <translation>Quarvel bootloader文件 (*.*)</translation>
    </message>
    <message>
        <source>Input kernel File</source>
        <translation>选择内核文件</translation>
    </message>
    <message>
        <source>Kernel file (*.*)</source>
        <translation>内核文件 (*.*)</translation>
    </message>
    <message>
        <source>Input Recovery File</source>
        <translation>选择Recovery文件</translation>
    </message>
    <message>
        <source>Recovery file (*.*)</source>
        <translation>Recovery文件 (*.*)</translation>
    </message>
    <message>
        <source>Input DTB File</source>
        <translation>选择DTB文件</translation>
    </message>
    <message>
        <source>DTB file (*.*)</source>
        <translation>DTB文件 (*.*)</translation>
    </message>
    <message>
        <source>Input avb key File</source>
        <translation>选择avb密钥文件</translation>
    </message>
    <message>
        <source>Input avb File</source>
        <translation>选择avb文件</translation>
    </message>
    <message>
        <source>Encrpting partitions</source>
        <translation>加密分区</translation>
    </message>
    <message>
        <source>bootloader</source>
        <translation>bootloader</translation>
    </message>
    <message>
        <source>kernel</source>
        <translation>内核</translation>
    </message>
    <message>
        <source>recovery</source>
        <translation>recovery</translation>
    </message>
    <message>
        <source>DTB</source>
        <translation>DTB</translation>
    </message>
    <message>
        <source>No %1 file chosen: choose one or untick its row!</source>
        <translation>未选择%1文件: 请选择一个或取消勾选该行!</translation>
    </message>
    <message>
        <source>No output name for the %1 file: choose the user key file again!</source>
        <translation>%1文件没有输出名: 请重新选择用户密钥文件!</translation>
    </message>
    <message>
        <source>No AVB key chosen: choose one or untick AVB!</source>
        <translation>未选择AVB密钥: 请选择一个或取消勾选AVB!</translation>
    </message>
    <message>
        <source>No user key file chosen!</source>
        <translation>未选择用户密钥文件!</translation>
    </message>
    <message>
        <source>Failed! Cannot set the earlier output aside!</source>
        <translation>失败! 无法移开之前的输出文件!</translation>
    </message>
    <message>
        <source>Removed output of the failed run:</source>
        <translation>已删除失败运行的输出:</translation>
    </message>
    <message>
        <source>Restored earlier output:</source>
        <translation>已恢复之前的输出:</translation>
    </message>
    <message>
        <source>Could not put back, kept as:</source>
        <translation>无法恢复, 保留为:</translation>
    </message>
    <message>
        <source>AVB re-signs one folder: choose all partition files from one folder!</source>
        <translation>AVB只重新签名一个文件夹: 请从同一个文件夹选择所有分区文件!</translation>
    </message>
    <message>
        <source>Failed! Encrypted bl2 not exit!</source>
        <translation>失败! 加密后的bl2不存在!</translation>
    </message>
    <message>
        <source>Failed! Encrypted tpl not exit!</source>
        <translation>失败! 加密后的tpl不存在!</translation>
    </message>
    <message>
        <source>Failed! Encrypted sd.bin not exit!</source>
        <translation>失败! 加密后的sd.bin不存在!</translation>
    </message>
    <message>
        <source>EncryptedDTB:</source>
        <translation>加密后的DTB:</translation>
    </message>
    <message>
        <source>Encrypt</source>
        <translation>加密</translation>
    </message>
    <message>
        <source>RSA1024 public key file (*.k1e);;RSA2048 public key file (*.k2e)</source>
        <translation>RSA1024公钥文件 (*.k1e);;RSA2048公钥文件 (*.k2e)</translation>
    </message>
    <message>
        <source>Input RSA Key 1</source>
        <translation>选择RSA密钥1</translation>
    </message>
    <message>
        <source>Input RSA Key 2</source>
        <translation>选择RSA密钥2</translation>
    </message>
    <message>
        <source>Input RSA Key 3</source>
        <translation>选择RSA密钥3</translation>
    </message>
    <message>
        <source>Input RSA Key 4</source>
        <translation>选择RSA密钥4</translation>
    </message>
    <message>
        <source>Input signed user Key</source>
        <translation>选择签名私钥</translation>
    </message>
    <message>
        <source>Sign key</source>
        <translation>密钥签名</translation>
    </message>
    <message>
        <source>Failed! %1 is not chosen!</source>
        <translation>失败! 未选择%1!</translation>
    </message>
    <message>
        <source>Create signed key path failed!</source>
        <translation>创建签名密钥目录失败!</translation>
    </message>
    <message>
        <source>Start sign process failed!</source>
        <translation>签名进程启动失败!</translation>
    </message>
    <message>
        <source>Failed! Signed key file is not exist!</source>
        <translation>失败! 签名后的密钥文件不存在!</translation>
    </message>
    <message>
        <source>SignKey:</source>
        <translation>签名后的密钥:</translation>
    </message>
    <message>
        <source>Failed!Kernel image file not exists!</source>
        <translation>失败!内核镜像文件不存在!</translation>
    </message>
    <message>
        <source>Failed!System image file not exists!</source>
        <translation>失败!系统镜像文件不存在!</translation>
    </message>
    <message>
        <source>Failed!System raw hash file not exists!</source>
        <translation>失败!系统raw hash文件不存在!</translation>
    </message>
    <message>
        <source>Failed!System table bin file not exists!</source>
        <translation>失败!系统table bin文件不存在!</translation>
    </message>
    <message>
        <source>Failed!System file list not exists!</source>
        <translation>失败!系统文件列表不存在!</translation>
    </message>
    <message>
        <source>Unpack Quarvel burning image</source>
        <translation>解包Quarvel烧录镜像</translation>
    </message>
    <message>
        <source>Unpack Quarvel OTA package</source>
        <translation>解包Quarvel OTA升级包</translation>
    </message>
    <message>
        <source>Input RSA pem Key</source>
        <translation>选择RSA pem密钥</translation>
    </message>
    <message>
        <source>RSA pem key file (*.pem)</source>
        <translation>RSA pem密钥文件 (*.pem)</translation>
    </message>
    <message>
        <source>Unpack Verity package</source>
        <translation>解包Verity包</translation>
    </message>
    <message>
        <source>Verity encrypt</source>
        <translation>Verity加密</translation>
    </message>
    <message>
        <source>Remove old verity key</source>
        <translation>删除旧的verity密钥</translation>
    </message>
    <message>
        <source>Remove failed!</source>
        <translation>删除失败!</translation>
    </message>
    <message>
        <source>Generate verity key</source>
        <translation>生成verity密钥</translation>
    </message>
    <message>
        <source>Failed! verity key file is not exist!</source>
        <translation>失败! verity密钥文件不存在!</translation>
    </message>
    <message>
        <source>VerityKey:</source>
        <translation>verity密钥:</translation>
    </message>
    <message>
        <source>Remove old pk8 key</source>
        <translation>删除旧的pk8密钥</translation>
    </message>
    <message>
        <source>Generate pk8 key</source>
        <translation>生成pk8密钥</translation>
    </message>
    <message>
        <source>Failed! pk8 key file is not exist!</source>
        <translation>失败! pk8密钥文件不存在!</translation>
    </message>
    <message>
        <source>pk8 key:</source>
        <translation>pk8密钥:</translation>
    </message>
    <message>
        <source>Create work path %1 failed</source>
        <translation>创建工作目录 %1 失败</translation>
    </message>
    <message>
        <source>Create work path</source>
        <translation>创建工作目录</translation>
    </message>
    <message>
        <source>Unpack boot image</source>
        <translation>解包boot镜像</translation>
    </message>
    <message>
        <source>Create output path failed!</source>
        <translation>创建输出目录失败!</translation>
    </message>
    <message>
        <source>Failed! Ram disk img not exists!</source>
        <translation>失败! ramdisk镜像不存在!</translation>
    </message>
    <message>
        <source>Rename ramdisk</source>
        <translation>重命名ramdisk</translation>
    </message>
    <message>
        <source>Rename ramdisk failed!</source>
        <translation>重命名ramdisk失败!</translation>
    </message>
    <message>
        <source>Unpack gzip image</source>
        <translation>解压gzip镜像</translation>
    </message>
    <message>
        <source>Failed! ramdisk not exists!</source>
        <translation>失败! ramdisk不存在!</translation>
    </message>
    <message>
        <source>Create rootfs output path failed!</source>
        <translation>创建rootfs输出目录失败!</translation>
    </message>
    <message>
        <source>Ramdisk refused: %1</source>
        <translation>ramdisk被拒绝: %1</translation>
    </message>
    <message>
        <source>Unpack ramdisk</source>
        <translation>解包ramdisk</translation>
    </message>
    <message>
        <source>Remove verity_key</source>
        <translation>删除verity_key</translation>
    </message>
    <message>
        <source>Remove Failed!</source>
        <translation>删除失败!</translation>
    </message>
    <message>
        <source>Replace verity_key</source>
        <translation>替换verity_key</translation>
    </message>
    <message>
        <source>Replace Failed!</source>
        <translation>替换失败!</translation>
    </message>
    <message>
        <source>Pack ramdisk.cpio</source>
        <translation>打包ramdisk.cpio</translation>
    </message>
    <message>
        <source>Failed! ramdisk.cpio not exists!</source>
        <translation>失败! ramdisk.cpio 不存在!</translation>
    </message>
    <message>
        <source>Pack ramdisk.cpio.gz</source>
        <translation>打包ramdisk.cpio.gz</translation>
    </message>
    <message>
        <source>Failed! ramdisk.cpio.gz not exists!</source>
        <translation>失败! ramdisk.cpio.gz 不存在!</translation>
    </message>
    <message>
        <source>Make boot image</source>
        <translation>生成boot镜像</translation>
    </message>
    <message>
        <source>Remove kernel</source>
        <translation>删除内核</translation>
    </message>
    <message>
        <source>Replace kernel</source>
        <translation>替换内核</translation>
    </message>
    <message>
        <source>Unpack system image</source>
        <translation>解包系统镜像</translation>
    </message>
    <message>
        <source>Sign verity table bin</source>
        <translation>签名verity table bin</translation>
    </message>
    <message>
        <source>Failed! Signed table bin not exists!</source>
        <translation>失败! 签名后的table bin不存在!</translation>
    </message>
    <message>
        <source>EncryptedTable:</source>
        <translation>加密后的table:</translation>
    </message>
    <message>
        <source>Encrypt table.bin</source>
        <translation>加密table.bin</translation>
    </message>
    <message>
        <source>Failed! table.encryption.bin not exists!</source>
        <translation>失败! table.encryption.bin 不存在!</translation>
    </message>
    <message>
        <source>Merge encrypted table</source>
        <translation>合并加密后的table</translation>
    </message>
    <message>
        <source>Failed! table.merge.bin not exists!</source>
        <translation>失败! table.merge.bin 不存在!</translation>
    </message>
    <message>
        <source>MergedTable:</source>
        <translation>合并后的table:</translation>
    </message>
    <message>
        <source>MergeTable:</source>
        <translation>合并后的table:</translation>
    </message>
    <message>
        <source>Open table.raw.hash.bin</source>
        <translation>打开table.raw.hash.bin</translation>
    </message>
    <message>
        <source>Open failed!</source>
        <translation>打开失败!</translation>
    </message>
    <message>
        <source>Open table.merge.bin</source>
        <translation>打开table.merge.bin</translation>
    </message>
    <message>
        <source>Read failed!</source>
        <translation>读取失败!</translation>
    </message>
    <message>
        <source>Open system.img.raw.hash</source>
        <translation>打开system.img.raw.hash</translation>
    </message>
    <message>
        <source>Write failed!</source>
        <translation>写入失败!</translation>
    </message>
    <message>
        <source>Append sytem image</source>
        <translation>追加系统镜像</translation>
    </message>
    <message>
        <source>Packing system &amp; hash</source>
        <translation>打包system和hash</translation>
    </message>
    <message>
        <source>Packing Quarvel burning image</source>
        <translation>打包Quarvel烧录镜像</translation>
    </message>
    <message>
        <source>Failed!Verity burning image not exists!</source>
        <translation>失败!Verity烧录镜像不存在!</translation>
    </message>
    <message>
        <source>BurningImage:</source>
        <translation>烧录镜像:</translation>
    </message>
    <message>
        <source>Copy new zip</source>
        <translation>复制新zip</translation>
    </message>
    <message>
        <source>Update zip's boot.img</source>
        <translation>更新zip中的boot.img</translation>
    </message>
    <message>
        <source>Update zip's system.img</source>
        <translation>更新zip中的system.img</translation>
    </message>
    <message>
        <source>Update zip's systemfilelist</source>
        <translation>更新zip中的系统文件列表</translation>
    </message>
    <message>
        <source>Delete zip's system dir</source>
        <translation>删除zip中的system目录</translation>
    </message>
    <message>
        <source>Sign verity package zip</source>
        <translation>签名verity升级包</translation>
    </message>
    <message>
        <source>The certificate %1 does not match the key %2!</source>
        <translation>证书 %1 与密钥 %2 不匹配!</translation>
    </message>
    <message>
        <source>SignedPackage:</source>
        <translation>签名后的升级包:</translation>
    </message>
    <message>
        <source>SignPackageZip:</source>
        <translation>签名后的升级包:</translation>
    </message>
</context>
<context>
    <name>Keystamp_RDNClass</name>
    <message>
        <source>Keystamp</source>
        <translation>Keystamp</translation>
    </message>
    <message>
        <source>about</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>English</source>
        <translation>英文</translation>
    </message>
    <message>
        <source>Chinese</source>
        <translation>中文</translation>
    </message>
    <message>
        <source>RDN</source>
        <translation>RDN</translation>
    </message>
    <message>
        <source>RDW</source>
        <translation>RDW</translation>
    </message>
    <message>
        <source>PLM</source>
        <translation>PLM</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>Entire</source>
        <translation>整包</translation>
    </message>
    <message>
        <source>Partition</source>
        <translation>分区</translation>
    </message>
    <message>
        <source>Key</source>
        <translation>密钥</translation>
    </message>
    <message>
        <source>Sign</source>
        <translation>签名</translation>
    </message>
    <message>
        <source>Bind</source>
        <translation>绑定</translation>
    </message>
    <message>
        <source>OneStepGenKey</source>
        <translation>一键生成密钥</translation>
    </message>
    <message>
        <source>Dm-verity_4.4</source>
        <translation>Dm-verity_4.4</translation>
    </message>
    <message>
        <source>Dm-verity_5.1/6.0</source>
        <translation>Dm-verity_5.1/6.0</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>....</source>
        <translation>....</translation>
    </message>
    <message>
        <source>Encrypt</source>
        <translation>加密</translation>
    </message>
    <message>
        <source>pem:</source>
        <translation>pem:</translation>
    </message>
    <message>
        <source>pk8:</source>
        <translation>pk8:</translation>
    </message>
    <message>
        <source>OTA Sign Key</source>
        <translation>OTA签名密钥</translation>
    </message>
    <message>
        <source>User Key:</source>
        <translation>用户密钥:</translation>
    </message>
    <message>
        <source>Output:</source>
        <translation>输出:</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>修改</translation>
    </message>
    <message>
        <source>Input:</source>
        <translation>输入:</translation>
    </message>
    <message>
        <source>Zip encrypt choose:</source>
        <translation>Zip加密选项:</translation>
    </message>
    <message>
        <source>Dtb</source>
        <translation>设备树(Dtb)</translation>
    </message>
    <message>
        <source>Avb Key:</source>
        <translation>Avb密钥:</translation>
    </message>
    <message>
        <source>DisEnable OTA sign(fastboot encrypt)</source>
        <translation>不做OTA签名(fastboot加密)</translation>
    </message>
    <message>
        <source>Recovery</source>
        <translation>恢复(Recovery)</translation>
    </message>
    <message>
        <source>Kernel</source>
        <translation>内核</translation>
    </message>
    <message>
        <source>bootloader</source>
        <translation>引导程序(bootloader)</translation>
    </message>
    <message>
        <source>AVB</source>
        <translation>验证启动(AVB)</translation>
    </message>
    <message>
        <source>AvbKey:</source>
        <translation>Avb密钥:</translation>
    </message>
    <message>
        <source>RSA</source>
        <translation>RSA</translation>
    </message>
    <message>
        <source>RSA Key Strength</source>
        <translation>RSA密钥长度</translation>
    </message>
    <message>
        <source>1024</source>
        <translation>1024</translation>
    </message>
    <message>
        <source>2048</source>
        <translation>2048</translation>
    </message>
    <message>
        <source>RSA Exponent</source>
        <translation>RSA指数</translation>
    </message>
    <message>
        <source>0x10001(65537)</source>
        <translation>0x10001(65537)</translation>
    </message>
    <message>
        <source>0x1374B(79691)</source>
        <translation>0x1374B(79691)</translation>
    </message>
    <message>
        <source>RSA_N_E_X:</source>
        <translation>RSA_N_E_X:</translation>
    </message>
    <message>
        <source>RSA_N_E_D:</source>
        <translation>RSA_N_E_D:</translation>
    </message>
    <message>
        <source>RSA_N_X_D:</source>
        <translation>RSA_N_X_D:</translation>
    </message>
    <message>
        <source>RSA-KEY Text:</source>
        <translation>RSA密钥文本:</translation>
    </message>
    <message>
        <source>AES KEY</source>
        <translation>AES密钥</translation>
    </message>
    <message>
        <source>AES-KEY Text:</source>
        <translation>AES密钥文本:</translation>
    </message>
    <message>
        <source>Generate</source>
        <translation>生成</translation>
    </message>
    <message>
        <source>rkey1:</source>
        <translation>根密钥1:</translation>
    </message>
    <message>
        <source>rkey2:</source>
        <translation>根密钥2:</translation>
    </message>
    <message>
        <source>rkey3:</source>
        <translation>根密钥3:</translation>
    </message>
    <message>
        <source>rkey4:</source>
        <translation>根密钥4:</translation>
    </message>
    <message>
        <source>skey:</source>
        <translation>签名私钥:</translation>
    </message>
    <message>
        <source>ukey:</source>
        <translation>用户公钥:</translation>
    </message>
    <message>
        <source>User key:</source>
        <translation>用户私钥:</translation>
    </message>
    <message>
        <source>Aes key</source>
        <translation>AES密钥</translation>
    </message>
    <message>
        <source>Signatured userkey:</source>
        <translation>已签名密钥:</translation>
    </message>
    <message>
        <source>qvl-user-key.sig</source>
        <translation>qvl-user-key.sig</translation>
    </message>
    <message>
        <source>efuse key patten</source>
        <translation>efuse密钥文件</translation>
    </message>
    <message>
        <source>pem</source>
        <translation>pem</translation>
    </message>
    <message>
        <source>pk8</source>
        <translation>pk8</translation>
    </message>
    <message>
        <source>Input: </source>
        <translation>输入: </translation>
    </message>
    <message>
        <source>pem key:</source>
        <translation>pem密钥:</translation>
    </message>
</context>
<context>
    <name>QQvlWaiting</name>
    <message>
        <source>QQvlWaiting</source>
        <translation>请稍候</translation>
    </message>
    <message>
        <source>Waiting......</source>
        <translation>等待中......</translation>
    </message>
</context>
</TS>
