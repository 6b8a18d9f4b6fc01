/*
 * Writes one option table out as help text, a manual page, a bash completion script and
 * getopt_long's tables. Help text goes through AppendWrapped, which breaks at each "\n" and wraps
 * words at kHelpWidth. Manual text goes through Roff escaping, and AppendManText turns blank-line
 * paragraphs into .PP blocks. Every writer walks program.Options in order, so the outputs list the
 * options alike.
 */
#include "app/CommandLineHelp.h"

#include <cstring>

#include "app/ProjectVersion.h"

namespace {

// Help for each option starts at this column.
constexpr size_t kHelpColumn = 24;
constexpr size_t kHelpWidth = 100;

// Always returns at least one entry; "a\n" gives "a" and "".
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1)
    lines.push_back(text.substr(start, at - start));
  lines.push_back(text.substr(start));
  return lines;
}

// Appends text wrapped at kHelpWidth, continuation lines indented by indent.
void AppendWrapped(std::string& out, const std::string& text, size_t column, size_t indent) {
  bool firstLine = true;
  for (const std::string& line : SplitLines(text)) {
    if (!firstLine) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
    }
    firstLine = false;
    size_t start = 0;
    bool lineStart = true;
    while (start < line.size()) {
      size_t end = line.find(' ', start);
      if (end == std::string::npos) end = line.size();
      const std::string word = line.substr(start, end - start);
      // The first word on a line is placed without the width check, so an overlong word stands
      // alone rather than being broken.
      if (!lineStart && column + 1 + word.size() > kHelpWidth) {
        out += '\n';
        out.append(indent, ' ');
        column = indent;
        lineStart = true;
      }
      if (!lineStart) {
        out += ' ';
        ++column;
      }
      out += word;
      column += word.size();
      lineStart = false;
      // Skips one space. Two spaces in a row give an empty word, so the doubled space is kept.
      start = end + 1;
    }
  }
  // The output always ends with a newline.
  out += '\n';
}

// Text for the man macros: backslashes and minus signs escaped, no line
// taken for a request.
std::string Roff(const std::string& text) {
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    // lineStart is true at the start and after each newline. "\&" keeps a leading '.' or "'" from
    // being read as a request.
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      // "\e" prints a backslash, and "\-" keeps option dashes as minus signs rather than hyphens.
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
    lineStart = c == '\n';
  }
  return out;
}

std::vector<std::string> Paragraphs(const std::string& text) {
  std::vector<std::string> paragraphs;
  size_t start = 0;
  for (size_t at; (at = text.find("\n\n", start)) != std::string::npos; start = at + 2)
    paragraphs.push_back(text.substr(start, at - start));
  // A trailing empty paragraph is not kept.
  if (start < text.size()) paragraphs.push_back(text.substr(start));
  return paragraphs;
}

void AppendManText(std::string& out, const std::string& text) {
  for (const std::string& paragraph : Paragraphs(text)) {
    const std::vector<std::string> lines = SplitLines(paragraph);
    bool literal = true;
    // A paragraph is literal only if every line starts with two spaces. Those two are cut, and the
    // block is set unfilled, indented by 4.
    for (const std::string& line : lines) literal = literal && line.rfind("  ", 0) == 0;
    out += ".PP\n";
    if (literal) {
      out += ".RS 4\n.nf\n";
      for (const std::string& line : lines) out += Roff(line.substr(2)) + "\n";
      out += ".fi\n.RE\n";
    } else {
      for (const std::string& line : lines) out += Roff(line) + "\n";
    }
  }
}

std::string UpperCase(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

std::string HelpText(const TProgramOptions& program) {
  std::string out = std::string("Usage: ") + program.Name + " [options] " + program.Arguments + "\n";
  for (const TCommandOption& option : program.Options) {
    std::string head = "  ";
    if (option.ShortName) head += std::string("-") + option.ShortName + ", ";
    head += std::string("--") + option.LongName;
    if (option.ValueName) head += std::string(" ") + option.ValueName;
    out += head;
    // A head shorter than 23 is padded to column 24; otherwise the help starts on the next line. "
    // -f, --format NAME" is 19 characters, so it gets 5 spaces.
    if (head.size() + 1 < kHelpColumn) {
      out.append(kHelpColumn - head.size(), ' ');
    } else {
      out += '\n';
      out.append(kHelpColumn, ' ');
    }
    AppendWrapped(out, option.Help, kHelpColumn, kHelpColumn);
  }
  // The footer is added as is, only when it is non-null and non-empty.
  if (program.HelpFooter && *program.HelpFooter) out += program.HelpFooter;
  return out;
}

std::string VersionText(const TProgramOptions& program) {
  return std::string(program.Name) + " " + ProjectVersion() + "\n";
}

std::string ManPage(const TProgramOptions& program, const std::string& date) {
  std::string out;
  out += ".TH \"" + Roff(UpperCase(program.Name)) + "\" 1 \"" + date + "\" \"" + Roff(program.Name) + " " +
         ProjectVersion() + "\" \"User Commands\"\n";
  out += ".SH NAME\n" + Roff(program.Name) + " \\- " + Roff(program.Summary) + "\n";
  out += ".SH SYNOPSIS\n.B " + Roff(program.Name) + "\n[\\fIoptions\\fR] \\fI" + Roff(program.Arguments) +
         "\\fR\n";
  out += ".SH DESCRIPTION\n";
  AppendManText(out, program.Description);
  out += ".SH OPTIONS\n";
  for (const TCommandOption& option : program.Options) {
    out += ".TP\n";
    if (option.ShortName) out += std::string("\\fB\\-") + option.ShortName + "\\fR, ";
    out += "\\fB\\-\\-" + Roff(option.LongName) + "\\fR";
    if (option.ValueName) out += " \\fI" + Roff(option.ValueName) + "\\fR";
    out += "\n";
    const std::vector<std::string> lines = SplitLines(option.Help);
    for (size_t i = 0; i < lines.size(); ++i) {
      // ".br" keeps each "\n" of the help as a line break.
      if (i > 0) out += ".br\n";
      out += Roff(lines[i]) + "\n";
    }
  }
  for (const TManSection& section : program.Sections) {
    out += ".SH " + Roff(section.Title) + "\n";
    AppendManText(out, section.Text);
  }
  return out;
}

std::string BashCompletion(const TProgramOptions& program, const std::string& formatNames) {
  std::string function = std::string("_") + program.Name;
  // "my-tool" gives "_my_tool".
  for (char& c : function)
    if (c == '-') c = '_';
  std::string everyOption;
  std::string cases;
  std::string noCompletion;
  for (const TCommandOption& option : program.Options) {
    std::string names = std::string("--") + option.LongName;
    if (option.ShortName) names = std::string("-") + option.ShortName + "|" + names;
    // Lists every long name, with "=" appended when it takes a value, plus its short form.
    everyOption += (everyOption.empty() ? "" : " ") + std::string("--") + option.LongName;
    if (option.ValueName) everyOption += "=";
    if (option.ShortName) everyOption += std::string(" -") + option.ShortName;
    // Flags take no value, so they get no case.
    if (!option.ValueName) continue;
    const std::string complete = option.Complete ? option.Complete : "";
    std::string action;
    if (complete.empty()) {
      // Value options without a completion share one case that returns with nothing offered.
      noCompletion += (noCompletion.empty() ? "" : "|") + names;
      continue;
    } else if (complete == "@dir") {
      action = "_filedir -d";
    } else if (complete == "@file") {
      action = "_filedir";
    } else if (complete.rfind("@file:", 0) == 0) {
      // "@file:png|jpg" gives _filedir '@(png|jpg)'.
      action = "_filedir '@(" + complete.substr(6) + ")'";
    } else {
      const std::string words = complete == "@formats" ? formatNames : complete;
      action = "COMPREPLY=($(compgen -W '" + words + "' -- \"$cur\"))";
    }
    cases += "    " + names + ")\n      " + action + "\n      return\n      ;;\n";
  }
  if (!noCompletion.empty()) cases += "    " + noCompletion + ")\n      return\n      ;;\n";
  std::string out;
  out += std::string("# bash completion for ") + program.Name + ", written from its option table\n";
  out += function + "() {\n";
  out += "  local cur prev words cword split\n";
  out += "  _init_completion -s || return\n";
  out += "  case $prev in\n" + cases + "  esac\n";
  out += "  $split && return\n";
  out += "  if [[ $cur == -* ]]; then\n";
  out += "    COMPREPLY=($(compgen -W '" + everyOption + "' -- \"$cur\"))\n";
  // After a completed "--name=", no space is added, so the value can follow directly.
  out += "    [[ ${COMPREPLY-} == *= ]] && compopt -o nospace\n";
  out += "    return\n";
  out += "  fi\n";
  out += "  _filedir\n";
  out += "}\n";
  out += std::string("complete -F ") + function + " " + program.Name + "\n";
  return out;
}

std::string ShortOptionString(const TProgramOptions& program) {
  // ':' first: a missing value is told apart from an unknown option.
  std::string text = ":";
  for (const TCommandOption& option : program.Options) {
    if (!option.ShortName) continue;
    text += option.ShortName;
    // A letter that takes a value gets ':'; "-f NAME" and "-v" give ":f:v".
    if (option.ValueName) text += ':';
  }
  return text;
}

std::vector<option> LongOptionTable(const TProgramOptions& program) {
  std::vector<option> table;
  for (const TCommandOption& entry : program.Options)
    table.push_back({entry.LongName, entry.ValueName ? required_argument : no_argument, nullptr, entry.Id});
  // getopt_long stops at this zero entry.
  table.push_back({nullptr, 0, nullptr, 0});
  return table;
}

const TCommandOption* FindOption(const TProgramOptions& program, int id) {
  // The first entry with the id wins; nullptr when there is none.
  for (const TCommandOption& option : program.Options)
    if (option.Id == id) return &option;
  return nullptr;
}

std::string OptionName(const TProgramOptions& program, int id, bool longForm) {
  const TCommandOption* option = FindOption(program, id);
  // An unknown id gives an empty name.
  if (!option) return "";
  if (option->ShortName && !longForm) return std::string("-") + option->ShortName;
  return std::string("--") + option->LongName;
}
