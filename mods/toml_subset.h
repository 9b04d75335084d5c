// The small TOML subset shared by "manifest.toml" and "state.toml": one key
// or section header per line, basic strings, integers, booleans and one-line
// string arrays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Cuts a "#" comment outside strings and trims white space.
std::string toml_clean_line(const std::string& raw);
std::string toml_trim(const std::string& text);

bool toml_parse_string(const std::string& text, std::string& out);
bool toml_parse_integer(const std::string& text, int64_t& out);
bool toml_parse_bool(const std::string& text, bool& out);
bool toml_parse_string_array(const std::string& text, std::vector<std::string>& out);

// A basic string that reads back as `text`.
std::string toml_quote(const std::string& text);

// Splits "key = value"; false when the line has no "=".
bool toml_split_key_line(const std::string& line, std::string& key, std::string& value);
