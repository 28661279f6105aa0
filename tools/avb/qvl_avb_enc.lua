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
-- Lua module posix (Debian's lua-posix). One after_sign at a time works on a
-- folder: it holds a lock on the folder's vbmeta image from before it reads
-- it until the new one is in place, so runs with different keys never leave
-- a vbmeta naming one key and footers naming another. A write beyond the
-- file-size limit is an ordinary failure (SIGXFSZ is ignored); SIGTERM,
-- SIGINT or SIGHUP remove the run's temporaries and end it with 128 + the
-- signal number; one that comes while the new files take their names waits
-- until all have them (or all were put back).
-- Digests are SHA-256 of libcrypto through Debian's lua-luaossl, and images
-- are streamed, never held whole. Its calls appear in the KS_TOOL_LOG call
-- log as those of lua53.exe.

local FOOTER_MAGIC = "QVLAVBF1"
local FOOTER_SIZE = 64
local NO_FOOTER = 16

local diag = io.stderr

-- Names this run made and still owns (temporaries and second names, see
-- "Replacing files" below): a failure or a signal removes them.
local owned = {}

local function remove_owned()
  for name in pairs(owned) do os.remove(name) end
  owned = {}
end

local function fail(fmt, ...)
  remove_owned()
  diag:write("qvl_avb_enc.lua: error: ", string.format(fmt, ...), "\n")
  os.exit(1)
end

local function say(fmt, ...)
  diag:write(string.format(fmt, ...), "\n")
end

-- SHA-256 through libcrypto.
local digest_module = nil

local function sha256_new()
  if not digest_module then
    local ok, module = pcall(require, "openssl.digest")
    if not ok then
      fail("the Lua module openssl is missing (Debian package lua-luaossl; scripts/install-deps.sh installs it)")
    end
    digest_module = module
  end
  return digest_module.new("sha256")
end

local function sha256(data)
  return sha256_new():final(data)
end

local function tohex(bytes)
  return (string.gsub(bytes, ".", function(c) return string.format("%02x", string.byte(c)) end))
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
-- every file of the run is written. The file it replaces stays reachable
-- under a second name (a hard link) until all renames are done, so a failed
-- rename can put every file back. Plain Lua can neither create a file
-- exclusively nor set its mode, hence lua-posix.
local P = nil

-- A signal that comes while `held` is above 0 waits in `pending` until the
-- section ends.
local held, pending = 0, nil

local function stop(signum)
  remove_owned()
  diag:write(string.format("qvl_avb_enc.lua: error: stopped by signal %d; its temporary files are removed\n", signum))
  os.exit(128 + signum)
end

-- Runs fn(...) with signals held back; a signal held back ends the run
-- right after it, when the section's files are in a known state.
local function guarded(fn, ...)
  held = held + 1
  local result = table.pack(fn(...))
  held = held - 1
  if held == 0 and pending then stop(pending) end
  return table.unpack(result, 1, result.n)
end

local function load_posix()
  local ok, fcntl = pcall(require, "posix.fcntl")
  if not ok then
    fail("the Lua module posix is missing (Debian package lua-posix; scripts/install-deps.sh installs it)")
  end
  P = { fcntl = fcntl, unistd = require("posix.unistd"), stat = require("posix.sys.stat"),
        errno = require("posix.errno"), signal = require("posix.signal"), stdio = require("posix.stdio") }
  P.signal.signal(P.signal.SIGXFSZ, P.signal.SIG_IGN)
  for _, signum in ipairs({ P.signal.SIGTERM, P.signal.SIGINT, P.signal.SIGHUP }) do
    P.signal.signal(signum, function(got)
      if held > 0 then pending = pending or got else stop(got) end
    end)
  end
  -- Temporary names need only differ between runs; O_EXCL makes them safe.
  local u = io.open("/dev/urandom", "rb")
  local seed = u and u:read(4)
  if u then u:close() end
  math.randomseed(seed and #seed == 4 and string.unpack("<I4", seed) or os.time() ~ P.unistd.getpid())
end

local TEMP_TRIES = 100
local PERM_BITS = 0x1ff  -- 0777

local function fresh_name(path)
  return string.format("%s.%06x%06x", path, math.random(0, 0xffffff), math.random(0, 0xffffff))
end

-- Creates a new temporary beside path with exactly the permission bits perm
-- (those of the file it replaces), or with 0666 less the umask when there is
-- none. Returns its descriptor and name, or nil and a message.
local function create_temp(path, perm)
  local flags = P.fcntl.O_WRONLY | P.fcntl.O_CREAT | P.fcntl.O_EXCL
  for _ = 1, TEMP_TRIES do
    local name = fresh_name(path)
    local fd, err, code = guarded(function()
      local mask = P.stat.umask(0)
      local fd, err, code = P.fcntl.open(name, flags, perm or (0x1b6 & ~mask))
      P.stat.umask(mask)
      if fd then owned[name] = true end
      return fd, err, code
    end)
    if fd then return fd, name end
    if code ~= P.errno.EEXIST then return nil, string.format("cannot create %s: %s", name, err) end
  end
  return nil, string.format("cannot create a temporary file beside %s", path)
end

-- A second name for path, so its content survives the rename over it.
local function keep_old(path)
  for _ = 1, TEMP_TRIES do
    local name = fresh_name(path)
    local ok, err, code = guarded(function()
      local ok, err, code = P.unistd.link(path, name)
      if ok then owned[name] = true end
      return ok, err, code
    end)
    if ok then return name end
    if code ~= P.errno.EEXIST then return nil, string.format("cannot keep %s as %s: %s", path, name, err) end
  end
  return nil, string.format("cannot keep %s under a second name", path)
end

local function drop(name)
  if name then
    os.remove(name)
    owned[name] = nil
  end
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

-- Writes a new temporary for path through fill(write), where write(data)
-- appends to it and returns true or nil and a message; fill returns true or
-- nil and a message. Returns the temporary's name, or nil and a message
-- (the temporary is then gone).
local function stage_file(path, fill)
  local st = P.stat.stat(path)
  local fd, name = create_temp(path, st and st.st_mode & PERM_BITS)
  if not fd then return nil, name end
  local ok, err = fill(function(data)
    local written, werr = write_all(fd, data)
    if written then return true end
    return nil, string.format("cannot write %s: %s", name, tostring(werr))
  end)
  local closed, cerr = P.unistd.close(fd)
  if ok and closed then return name end
  drop(name)
  return nil, err or string.format("cannot write %s: %s", name, tostring(cerr))
end

-- Gives every staged file ({ path, temp }) its path, or puts back the ones
-- already replaced when a rename fails, and says which could not be; runs
-- with signals held back.
local function commit_all(files)
  for _, file in ipairs(files) do
    local old, err = keep_old(file.path)
    if not old then fail("%s; no file was changed", err) end
    file.old = old
  end
  for k, file in ipairs(files) do
    local ok, err = os.rename(file.temp, file.path)
    if not ok then
      local kept = {}
      for j = k - 1, 1, -1 do
        if os.rename(files[j].old, files[j].path) then
          owned[files[j].old] = nil
        else
          table.insert(kept, 1, files[j].path)
        end
      end
      local what = string.format("cannot rename %s to %s: %s", file.temp, file.path, tostring(err))
      if #kept == 0 then fail("%s; no file was changed", what) end
      fail("%s; these files could not be put back and carry the new signature: %s (the others are unchanged); "
        .. "run after_sign again to re-sign the whole folder", what, table.concat(kept, ", "))
    end
    owned[file.temp] = nil
  end
  for _, file in ipairs(files) do drop(file.old) end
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
-- refused at once; the rest is split into lines in one pass. When f is given
-- (after_sign's locked handle) it is read from the start and left open.
local function load_vbmeta(path, f)
  local given = f ~= nil
  f = f or io.open(path, "rb")
  if not f then return nil end
  local function done()
    if not given then f:close() end
  end
  local first, err = f:read(#VBMETA_FIRST_LINE)
  if first ~= VBMETA_FIRST_LINE then
    done()
    if err then return nil end  -- not readable (a folder, say): as if absent
    fail("%s is not a vbmeta image this script handles (no \"QVLAVB 1\" line)", path)
  end
  local rest = f:read("a")
  done()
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
  if not sealed or tohex(sha256(body)) ~= sealed then fail("%s is damaged (its seal does not match)", path) end
  return vb
end

-- An image opened for reading with the size of its data (without a footer)
-- and whether it carries a footer; only the footer is read here. nil when
-- the file cannot be opened.
local function open_image(path)
  local f = io.open(path, "rb")
  if not f then return nil end
  local total = f:seek("end")
  if not total then
    f:close()
    return nil
  end
  local image = { file = f, path = path, size = total, footed = false }
  if total >= FOOTER_SIZE then
    f:seek("set", total - FOOTER_SIZE)
    local footer = f:read(FOOTER_SIZE)
    if footer and #footer == FOOTER_SIZE and string.sub(footer, 1, 8) == FOOTER_MAGIC then
      local size = string.unpack("<I8", footer, 9)
      if size ~= total - FOOTER_SIZE then fail("%s: AVB footer does not match the file size", path) end
      image.size, image.footed = size, true
    end
  end
  return image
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
    local image = open_image(path)
    if not image then
      say("%s: not in the folder", path)
    else
      image.file:close()
      if image.footed then
        say("%s: AVB footer", path)
        footed = footed + 1
      else
        say("%s: no AVB footer", path)
      end
    end
  end
  if footed == 0 then
    say("no image of %s carries an AVB footer", vbpath)
    return NO_FOOTER
  end
  say("%d image(s) carry AVB footers: re-signing needed after encryption", footed)
  return 0
end

-- Waits for the lock on the folder's vbmeta image and returns its handle,
-- open for reading and writing (a write lock needs both), or nil when there
-- is no vbmeta. A run that held the lock may have replaced the file while
-- this one waited: the lock counts only when it is on the file that has the
-- name now. The lock ends with the process; no other handle of vbmeta may be
-- closed before that, since closing any would end it too.
local function lock_vbmeta(vbpath)
  while true do
    local f, err = io.open(vbpath, "r+b")
    if not f then
      if not P.stat.stat(vbpath) then return nil end
      fail("cannot open %s to lock it: %s", vbpath, err)
    end
    local fd = P.stdio.fileno(f)
    local lock = { l_type = P.fcntl.F_WRLCK, l_whence = P.unistd.SEEK_SET, l_start = 0, l_len = 0 }
    local ok, lerr, code
    repeat
      ok, lerr, code = P.fcntl.fcntl(fd, P.fcntl.F_SETLKW, lock)
    until ok or code ~= P.errno.EINTR
    if not ok then fail("cannot lock %s: %s", vbpath, lerr) end
    -- lua-posix has no fstat; the descriptor's entry in /proc names the open file.
    local locked, named = P.stat.stat("/proc/self/fd/" .. fd), P.stat.stat(vbpath)
    if not locked then fail("cannot look at the locked %s", vbpath) end
    if named and locked.st_ino == named.st_ino and locked.st_dev == named.st_dev then return f end
    f:close()
  end
end

local CHUNK = 1 << 20

-- Stages image with a new footer: its data streamed into the temporary
-- through SHA-256, then the footer. Returns the temporary and the digest.
local function stage_image(image, keyhash)
  local hash = sha256_new()
  local temp, err = stage_file(image.path, function(write)
    image.file:seek("set", 0)
    local left = image.size
    while left > 0 do
      local piece = image.file:read(math.min(left, CHUNK))
      if not piece then return nil, string.format("%s changed while it was read", image.path) end
      hash:update(piece)
      local ok, werr = write(piece)
      if not ok then return nil, werr end
      left = left - #piece
    end
    image.digest = hash:final()
    return write(FOOTER_MAGIC .. string.pack("<I8", image.size) .. image.digest .. string.sub(keyhash, 1, 16))
  end)
  image.file:close()
  if not temp then fail("%s; no file was changed", err) end
  return temp
end

local function after_sign(mode, folder, keypath)
  load_posix()
  local key = read_file(keypath)
  if not key or not string.find(key, "PRIVATE KEY-----", 1, true) then
    fail("%s is not a PEM private key file", keypath)
  end
  local vbpath = image_path(folder, mode, "vbmeta")
  local locked = lock_vbmeta(vbpath)
  local vb = locked and load_vbmeta(vbpath, locked)
  if not vb then fail("%s not found: nothing to re-sign", vbpath) end
  if #vb.images == 0 then fail("%s lists no image", vbpath) end
  local keyhash = sha256(key)
  -- Every listed image is there and its footer sound before the first
  -- temporary is made.
  local images = {}
  for _, im in ipairs(vb.images) do
    local path = image_path(folder, mode, im.name)
    if path == vbpath then fail("%s lists itself as an image", vbpath) end
    local image = open_image(path)
    if not image then fail("%s listed in %s is missing", path, vbpath) end
    image.name = im.name
    images[#images + 1] = image
  end
  local files = {}
  local body = { "QVLAVB 1\nkey " .. tohex(keyhash) .. "\n" }
  for _, image in ipairs(images) do
    files[#files + 1] = { path = image.path, temp = stage_image(image, keyhash) }
    body[#body + 1] = string.format("image %s %d %s\n", image.name, image.size, tohex(image.digest))
  end
  body = table.concat(body)
  local sealed = body .. "seal " .. tohex(sha256(body)) .. "\n"
  local temp, err = stage_file(vbpath, function(write) return write(sealed) end)
  if not temp then fail("%s; no file was changed", err) end
  -- vbmeta last: a device reads the images through it.
  files[#files + 1] = { path = vbpath, temp = temp }
  guarded(commit_all, files)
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
