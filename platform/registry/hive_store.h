// The hive files: HKLM.reg, HKCU.reg and HKCR.reg in the registry directory
// ($ORVANTA_REGISTRY, else $XDG_CONFIG_HOME/orvanta, else ~/.config/orvanta).
// Readers get an immutable parsed snapshot that every thread shares; it is
// parsed again when the file's size, modification time or inode change, so a
// reader sees the old or the new file, never a mix. Writers lock (a mutex in
// the process, flock on "<hive>.lock" between processes), re-read, change,
// and replace the file through a temporary file, fsync and rename. A write
// rewrites the file in its canonical form: comments and deletion lines of a
// hand-edited file do not survive it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/registry/hive.h"

namespace registry {

enum RootKey { HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE };

// "HKEY_CURRENT_USER" and the like.
const char* RootName(RootKey root);

// The registry directory and a hive's file in it (host paths, cp1251).
std::string RegistryDirectory();
std::string HiveFile(RootKey root);

// The current content of a hive; a missing file is an empty hive. A refused
// or unreadable file raises ERegistryException.
std::shared_ptr<const Hive> ReadHive(RootKey root);

// Applies change to the hive's current content and stores the result. A new
// file gets mode 0600; an existing one keeps its mode.
void ChangeHive(RootKey root, const std::function<void(Hive&)>& change);

}  // namespace registry
