-- qvl_avb_enc.lua: the AVB script of the bin folder, run by lua53.exe.
--
--   lua53.exe qvl_avb_enc.lua before_sign <img|ota> <folder>
--   lua53.exe qvl_avb_enc.lua after_sign  <img|ota> <folder> <key.pem>
--
-- It handles a simplified Android Verified Boot of its own (not the AVB
-- structures of Android: no RSA signature, no descriptors):
--
-- * The image of partition NAME is the file "NAME.PARTITION" in mode img
--   (a folder unpacked from a burning image) or "NAME.img" in mode ota.
-- * The vbmeta image ("vbmeta.PARTITION" / "vbmeta.img") is text:
--       QVLAVB 1
--       key <SHA-256 of the AVB key file, hex>
--       image <name> <size> <SHA-256 of the image data, hex>     (one per image)
--       seal <SHA-256 of all the lines above, hex>
-- * An image under AVB ends with a 64-byte footer: "QVLAVBF1", the data size
--   (8 bytes little-endian), the SHA-256 of the data (32 bytes) and the first
--   16 bytes of the key's SHA-256.
--
-- before_sign answers 0 when vbmeta lists images and at least one of them
-- carries a footer, 16 when there is no vbmeta or no footer, and 1 on any
-- failure (bad arguments, vbmeta not in this format or damaged); its
-- messages go to standard error, the channel the caller logs.
-- after_sign re-footers every image that vbmeta lists (an encrypted image
-- that replaced the original has no footer yet), then rewrites vbmeta with
-- the new sizes and digests, the key's digest and a new seal. Its messages
-- go to standard output; 0 on success, 1 on failure, before anything is
-- written when an input is missing or damaged. Each file is replaced through
-- a fresh temporary beside it (see "Replacing files" below), which needs the
-- Lua module posix (Debian's lua-posix); before_sign writes nothing and
-- needs only plain Lua.
-- Its calls appear in the KS_TOOL_LOG call log as those of lua53.exe.

local script_dir = string.match(arg[0], "^(.*)/[^/]*$") or "."
package.path = script_dir .. "/?.lua;" .. package.path
local sha256 = require("sha256")

local FOOTER_MAGIC = "QVLAVBF1"
local FOOTER_SIZE = 64
local NO_FOOTER = 16

local diag = io.stderr

local function fail(fmt, ...)
  diag:write("qvl_avb_enc.lua: error: ", string.format(fmt, ...), "\n")
  os.exit(1)
end

local function say(fmt, ...)
  diag:write(string.format(fmt, ...), "\n")
end

local function read_file(path)
  local f = io.open(path, "rb")
  if not f then return nil end
  local data = f:read("a")
  f:close()
  return data
end

-- Replacing files. A file is never written under its own name: its new
-- content goes into a temporary beside it, created exclusively (so neither
-- an existing file nor a link placed at that name is ever opened) with the
-- permission bits of the file it replaces, and is renamed over it only when
-- every file of the run is written. Plain Lua can neither create a file
-- exclusively nor set its mode, hence lua-posix.
local P = nil

local function load_posix()
  local ok, fcntl = pcall(require, "posix.fcntl")
  if not ok then
    fail("the Lua module posix is missing (Debian package lua-posix; scripts/install-deps.sh installs it)")
  end
  P = { fcntl = fcntl, unistd = require("posix.unistd"), stat = require("posix.sys.stat"),
        errno = require("posix.errno") }
  -- Temporary names need only differ between runs; O_EXCL makes them safe.
  local u = io.open("/dev/urandom", "rb")
  local seed = u and u:read(4)
  if u then u:close() end
  math.randomseed(seed and #seed == 4 and string.unpack("<I4", seed) or os.time() ~ P.unistd.getpid())
end

local TEMP_TRIES = 100
local PERM_BITS = 0x1ff  -- 0777

-- Creates a new temporary beside path with exactly the permission bits perm
-- (those of the file it replaces), or with 0666 less the umask when there is
-- none. Returns its descriptor and name, or nil and a message.
local function create_temp(path, perm)
  local flags = P.fcntl.O_WRONLY | P.fcntl.O_CREAT | P.fcntl.O_EXCL
  for _ = 1, TEMP_TRIES do
    local name = string.format("%s.%06x%06x", path, math.random(0, 0xffffff), math.random(0, 0xffffff))
    local mask = P.stat.umask(0)
    local fd, err, code = P.fcntl.open(name, flags, perm or (0x1b6 & ~mask))
    P.stat.umask(mask)
    if fd then return fd, name end
    if code ~= P.errno.EEXIST then return nil, string.format("cannot create %s: %s", name, err) end
  end
  return nil, string.format("cannot create a temporary file beside %s", path)
end

local function write_all(fd, data)
  local done = 0
  while done < #data do
    local n, err = P.unistd.write(fd, done == 0 and data or string.sub(data, done + 1))
    if not n then return nil, err end
    done = done + n
  end
  return true
end

-- Writes data into a new temporary for path; returns its name, or nil and a
-- message (the temporary is then gone).
local function stage_file(path, data)
  local st = P.stat.stat(path)
  local fd, name = create_temp(path, st and st.st_mode & PERM_BITS)
  if not fd then return nil, name end
  local ok, err = write_all(fd, data)
  local closed, cerr = P.unistd.close(fd)
  if ok and closed then return name end
  os.remove(name)
  return nil, string.format("cannot write %s: %s", name, tostring(err or cerr))
end

local function replace_file(path, data)
  local temp, err = stage_file(path, data)
  if not temp then return nil, err end
  local ok, rerr = os.rename(temp, path)
  if ok then return true end
  os.remove(temp)
  return nil, string.format("cannot rename %s to %s: %s", temp, path, tostring(rerr))
end

-- Replaces every file of the list ({ path, data, old }) or none: all are
-- staged first; when a rename fails, the files already replaced get their
-- old content back, and the message says which could not.
local function replace_all(files)
  local temps = {}
  local function drop(from)
    for k = from, #temps do os.remove(temps[k]) end
  end
  for k, file in ipairs(files) do
    local temp, err = stage_file(file.path, file.data)
    if not temp then
      drop(1)
      fail("%s; no file was changed", err)
    end
    temps[k] = temp
  end
  for k, file in ipairs(files) do
    local ok, err = os.rename(temps[k], file.path)
    if not ok then
      drop(k)
      local kept = {}
      for j = k - 1, 1, -1 do
        if not replace_file(files[j].path, files[j].old) then table.insert(kept, 1, files[j].path) end
      end
      local what = string.format("cannot rename %s to %s: %s", temps[k], file.path, tostring(err))
      if #kept == 0 then fail("%s; no file was changed", what) end
      fail("%s; these files could not be put back and carry the new signature: %s (the others are unchanged); "
        .. "run after_sign again to re-sign the whole folder", what, table.concat(kept, ", "))
    end
  end
end

local function image_path(folder, mode, name)
  return folder .. "/" .. name .. (mode == "img" and ".PARTITION" or ".img")
end

local VBMETA_FIRST_LINE = "QVLAVB 1\n"

-- Long or binary lines are cut in messages: the caller's log shows them.
local function shown(line)
  local cut = #line > 80 and string.sub(line, 1, 80) .. "..." or line
  return (string.gsub(cut, "[^\32-\126]", "?"))
end

-- The vbmeta image, or nil when there is none; a damaged or foreign one ends
-- the run. The first line is checked before anything else is read, so an
-- Android vbmeta partition ("AVB0", zero-padded to the partition size) is
-- refused at once; the rest is split into lines in one pass.
local function load_vbmeta(path)
  local f = io.open(path, "rb")
  if not f then return nil end
  local first, err = f:read(#VBMETA_FIRST_LINE)
  if first ~= VBMETA_FIRST_LINE then
    f:close()
    if err then return nil end  -- not readable (a folder, say): as if absent
    fail("%s is not a vbmeta image this script handles (no \"QVLAVB 1\" line)", path)
  end
  local rest = f:read("a")
  f:close()
  if not rest then fail("cannot read %s", path) end
  local text = first .. rest
  if string.sub(text, -1) ~= "\n" then
    fail("%s is damaged (its last line does not end with a newline)", path)
  end
  local vb = { images = {}, key = nil, text = text }
  local sealed, body = nil, nil
  local pos, i = #first + 1, 1
  while pos <= #text do
    local eol = string.find(text, "\n", pos, true)
    local line = string.sub(text, pos, eol - 1)
    i = i + 1
    local seal = string.match(line, "^seal (%x+)$")
    if seal then
      if eol ~= #text then fail("%s: the seal must be the last line", path) end
      sealed, body = seal, string.sub(text, 1, pos - 1)
    else
      local key = string.match(line, "^key (%x+)$")
      local name, size, digest = string.match(line, "^image ([%w_%-%.]+) (%d+) (%x+)$")
      if key then
        vb.key = key
      elseif name and not string.find(name, "^%.") then
        vb.images[#vb.images + 1] = { name = name, size = tonumber(size), digest = digest }
      else
        fail("%s: line %d is not understood: %s", path, i, shown(line))
      end
    end
    pos = eol + 1
  end
  if not sealed or sha256.hex(body) ~= sealed then fail("%s is damaged (its seal does not match)", path) end
  return vb
end

-- Data and footer fields of an image; footer is nil when it has none.
local function split_footer(path, data)
  if #data < FOOTER_SIZE or string.sub(data, -FOOTER_SIZE, -FOOTER_SIZE + 7) ~= FOOTER_MAGIC then
    return data, nil
  end
  local size, digest, keyid = string.unpack("<I8c32c16", data, #data - FOOTER_SIZE + 9)
  if size ~= #data - FOOTER_SIZE then fail("%s: AVB footer does not match the file size", path) end
  return string.sub(data, 1, size), { digest = digest, keyid = keyid }
end

local function before_sign(mode, folder)
  local vbpath = image_path(folder, mode, "vbmeta")
  local vb = load_vbmeta(vbpath)
  if not vb then
    say("%s not found: no AVB", vbpath)
    return NO_FOOTER
  end
  local footed = 0
  for _, im in ipairs(vb.images) do
    local path = image_path(folder, mode, im.name)
    local data = read_file(path)
    if not data then
      say("%s: not in the folder", path)
    elseif select(2, split_footer(path, data)) then
      say("%s: AVB footer", path)
      footed = footed + 1
    else
      say("%s: no AVB footer", path)
    end
  end
  if footed == 0 then
    say("no image of %s carries an AVB footer", vbpath)
    return NO_FOOTER
  end
  say("%d image(s) carry AVB footers: re-signing needed after encryption", footed)
  return 0
end

local function after_sign(mode, folder, keypath)
  load_posix()
  local key = read_file(keypath)
  if not key or not string.find(key, "PRIVATE KEY-----", 1, true) then
    fail("%s is not a PEM private key file", keypath)
  end
  local vbpath = image_path(folder, mode, "vbmeta")
  local vb = load_vbmeta(vbpath)
  if not vb then fail("%s not found: nothing to re-sign", vbpath) end
  if #vb.images == 0 then fail("%s lists no image", vbpath) end
  local keyhash = sha256.digest(key)
  local keyhex = sha256.tohex(keyhash)
  -- Everything is read and checked before the first file is written.
  local files = {}
  local body = { "QVLAVB 1\nkey " .. keyhex .. "\n" }
  for _, im in ipairs(vb.images) do
    local path = image_path(folder, mode, im.name)
    local data = read_file(path)
    if not data then fail("%s listed in %s is missing", path, vbpath) end
    local plain = split_footer(path, data)
    local digest = sha256.digest(plain)
    local footer = FOOTER_MAGIC .. string.pack("<I8", #plain) .. digest .. string.sub(keyhash, 1, 16)
    files[#files + 1] = { path = path, data = plain .. footer, old = data }
    body[#body + 1] = string.format("image %s %d %s\n", im.name, #plain, sha256.tohex(digest))
  end
  body = table.concat(body)
  -- vbmeta last: a device reads the images through it.
  files[#files + 1] = { path = vbpath, data = body .. "seal " .. sha256.hex(body) .. "\n", old = vb.text }
  replace_all(files)
  for k = 1, #files - 1 do print(string.format("re-signed %s", files[k].path)) end
  print(string.format("re-signed %s with %s (%d image(s))", vbpath, keypath, #files - 1))
  return 0
end

local command, mode, folder = arg[1], arg[2], arg[3]
if command == "after_sign" then diag = io.stdout end
if mode ~= "img" and mode ~= "ota" then fail("mode must be img or ota") end
if not folder or folder == "" then fail("no folder given") end
if command == "before_sign" and #arg == 3 then
  os.exit(before_sign(mode, folder))
elseif command == "after_sign" and #arg == 4 then
  os.exit(after_sign(mode, folder, arg[4]))
end
fail("usage: qvl_avb_enc.lua before_sign <img|ota> <folder> | after_sign <img|ota> <folder> <key.pem>")
