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
-- written when an input is missing or damaged.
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

local function write_file(path, data)
  local tmp = path .. ".tmp"
  local f = io.open(tmp, "wb")
  if not f or not f:write(data) or not f:close() then
    os.remove(tmp)
    fail("cannot write %s", tmp)
  end
  local ok, err = os.rename(tmp, path)
  if not ok then
    os.remove(tmp)
    fail("cannot rename %s: %s", tmp, tostring(err))
  end
end

local function image_path(folder, mode, name)
  return folder .. "/" .. name .. (mode == "img" and ".PARTITION" or ".img")
end

-- The vbmeta text, or nil when there is none; a damaged one ends the run.
local function load_vbmeta(path)
  local text = read_file(path)
  if not text then return nil end
  local lines = {}
  for line in string.gmatch(text, "([^\n]*)\n") do lines[#lines + 1] = line end
  if lines[1] ~= "QVLAVB 1" then
    fail("%s is not a vbmeta image this script handles (no \"QVLAVB 1\" line)", path)
  end
  local vb = { images = {}, key = nil }
  local sealed = nil
  local body = lines[1] .. "\n"
  for i = 2, #lines do
    local line = lines[i]
    local seal = string.match(line, "^seal (%x+)$")
    if seal then
      if i ~= #lines then fail("%s: the seal must be the last line", path) end
      sealed = seal
    else
      local key = string.match(line, "^key (%x+)$")
      local name, size, digest = string.match(line, "^image ([%w_%-%.]+) (%d+) (%x+)$")
      if key then
        vb.key = key
      elseif name and not string.find(name, "^%.") then
        vb.images[#vb.images + 1] = { name = name, size = tonumber(size), digest = digest }
      else
        fail("%s: line %d is not understood: %s", path, i, line)
      end
      body = body .. line .. "\n"
    end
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
  local out = {}
  local body = "QVLAVB 1\nkey " .. keyhex .. "\n"
  for _, im in ipairs(vb.images) do
    local path = image_path(folder, mode, im.name)
    local data = read_file(path)
    if not data then fail("%s listed in %s is missing", path, vbpath) end
    local plain = split_footer(path, data)
    local digest = sha256.digest(plain)
    local footer = FOOTER_MAGIC .. string.pack("<I8", #plain) .. digest .. string.sub(keyhash, 1, 16)
    out[#out + 1] = { path = path, data = plain .. footer }
    body = body .. string.format("image %s %d %s\n", im.name, #plain, sha256.tohex(digest))
  end
  for _, o in ipairs(out) do
    write_file(o.path, o.data)
    print(string.format("re-signed %s", o.path))
  end
  write_file(vbpath, body .. "seal " .. sha256.hex(body) .. "\n")
  print(string.format("re-signed %s with %s (%d image(s))", vbpath, keypath, #out))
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
