/*
 * Reads and writes single keys of the main settings file and turns stored values into the types
 * the windows use. Each read or write builds its own TIniFile from the global object's file name,
 * so no value is held between calls. The typed helpers build on ReadSetting and ReadSettingInt.
 */
#include "app/Settings.h"

#include <cctype>

#include "app/IniFile.h"

namespace {

std::string Text(std::string_view view) {
  return std::string(view);
}

}  // namespace

std::string ReadSetting(const TGlobalObject& global, const TSettingKey& key) {
  const TIniFile ini(global.MainIniFile());
  return ini.ReadString(Text(key.Section), Text(key.Key), Text(key.Default));
}

int ReadSettingInt(const TGlobalObject& global, const TSettingKey& key) {
  const TIniFile ini(global.MainIniFile());
  // The default is text, so it is turned into a number first, and becomes 0 when it is not one.
  // For example, Priority's "1" gives 1.
  return ini.ReadInteger(Text(key.Section), Text(key.Key), StrToIntDef(Text(key.Default), 0));
}

void WriteSetting(const TGlobalObject& global, const TSettingKey& key, const std::string& value) {
  TIniFile ini(global.MainIniFile());
  ini.WriteString(Text(key.Section), Text(key.Key), value);
}

void WriteSettingInt(const TGlobalObject& global, const TSettingKey& key, int value) {
  TIniFile ini(global.MainIniFile());
  ini.WriteInteger(Text(key.Section), Text(key.Key), value);
}

std::string ReadFolderSetting(const TGlobalObject& global, const TSettingKey& key) {
  return global.MapFolderText(ReadSetting(global, key));
}

bool ReadSettingFlag(const TGlobalObject& global, const TSettingKey& key) {
  // Any stored number other than 1 reads as false, including 2 and -1.
  return ReadSettingInt(global, key) == 1;
}

std::optional<TConvertPriority> ConvertPriorityFor(int workPriority) {
  switch (workPriority) {
    case 0:
      return tpIdle;
    case 1:
      return tpNormal;
    case 2:
      return tpLower;
    case 3:
      return tpLowest;
    default:
      return std::nullopt;
  }
}

std::optional<std::string> DeinterlaceModeFrom(const std::string& text) {
  std::string mode;
  // Each byte goes through unsigned char, because std::tolower is undefined for negative char
  // values.
  for (const char c : text) mode += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The lowercased text is what is returned, so "AUTO" is stored as "auto".
  if (mode == "auto" || mode == "on" || mode == "off") return mode;
  return std::nullopt;
}

std::string_view WorkPriorityName(int workPriority) {
  switch (workPriority) {
    case 0:
      return "Idle";
    case 1:
      return "Normal";
    case 2:
      return "Lower";
    case 3:
      return "Lowest";
    default:
      // An empty name is returned for any value outside 0 to 3.
      return "";
  }
}
