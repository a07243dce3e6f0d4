#include "ManPage.h"

#include <algorithm>
#include <sstream>

#include "Completion.h"

namespace vesk {
namespace {

// Text as roff takes it literally: backslashes and hyphens escaped, and a line that would
// begin with a control character ('.' or '\'') started with a zero-width escape.
std::string roff(const std::string& text) {
    std::string out;
    bool lineStart = true;
    for (char c : text) {
        if (lineStart && (c == '.' || c == '\'')) {
            out += "\\&";
        }
        if (c == '\\') {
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

// Text whose paragraphs are separated by blank lines, each as a paragraph of the page.
void writeParagraphs(std::ostringstream& out, const std::string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\n\n", start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string paragraph = text.substr(start, end - start);
        while (!paragraph.empty() && (paragraph.back() == '\n' || paragraph.back() == ' ')) {
            paragraph.pop_back();
        }
        if (!paragraph.empty()) {
            out << ".PP\n" << roff(paragraph) << '\n';
        }
        start = end + 2;
    }
}

// "--depth INT:1 to 160" for an option that takes a value (its type, as --help shows it), "-h,
// --help" for one with a short form.
std::string optionSynopsis(const CLI::Option& option) {
    std::string names;
    for (const std::string& name : option.get_snames()) {
        names += (names.empty() ? "" : ", ") + ("\\fB\\-" + roff(name) + "\\fR");
    }
    for (const std::string& name : option.get_lnames()) {
        names += (names.empty() ? "" : ", ") + ("\\fB\\-\\-" + roff(name) + "\\fR");
    }
    if (takesValue(option)) {
        const std::string type = option.get_type_name();
        names += " \\fI" + roff(type.empty() ? "VALUE" : type) + "\\fR";
    }
    return names;
}

// The options of `app`; a subcommand's own help flag is the program's, told once.
void writeOptions(std::ostringstream& out, const CLI::App& app) {
    for (const CLI::Option* option : shownOptions(app)) {
        if (app.get_parent() != nullptr && option == app.get_help_ptr()) {
            continue;
        }
        out << ".TP\n"
            << optionSynopsis(*option) << '\n'
            << roff(option->get_description()) << '\n';
    }
}

void writeArguments(std::ostringstream& out, const CLI::App& command) {
    const auto positionals =
        command.get_options([](const CLI::Option* option) { return option->get_positional(); });
    for (const CLI::Option* argument : positionals) {
        out << ".TP\n\\fI" << roff(argument->get_name()) << "\\fR"
            << (argument->get_required() ? "" : " (optional)") << '\n'
            << roff(argument->get_description()) << '\n';
    }
}

std::string usageLine(const CLI::App& command) {
    std::string line = "\\fB" + roff(command.get_name()) + "\\fR";
    const auto options = shownOptions(command);
    if (std::any_of(options.begin(), options.end(),
                    [&](const CLI::Option* option) { return option != command.get_help_ptr(); })) {
        line += " [\\fIOPTIONS\\fR]";
    }
    for (const CLI::Option* argument :
         command.get_options([](const CLI::Option* option) { return option->get_positional(); })) {
        const std::string name = "\\fI" + roff(argument->get_name()) + "\\fR" +
                                 (argument->get_items_expected_max() > 1 ? "..." : "");
        line += argument->get_required() ? " " + name : " [" + name + "]";
    }
    return line;
}

// A description as the NAME line has it: without its closing full stop.
std::string sentence(std::string text) {
    if (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    return text;
}

}  // namespace

std::string manPage(const CLI::App& app) {
    std::ostringstream out;
    out << ".\\\" Written by `vesk --generate-man` from vesk's own options.\n"
        << ".TH VESK 1 \"\" \"vesk\" \"User Commands\"\n"
        << ".SH NAME\nvesk \\- " << roff(sentence(app.get_description())) << '\n'
        << ".SH SYNOPSIS\n\\fBvesk\\fR [\\fIOPTIONS\\fR] \\fISUBCOMMAND\\fR [\\fIARGUMENTS\\fR]\n"
        << ".SH DESCRIPTION\n"
        << "Every subcommand has \\fB\\-\\-help\\fR. Options of the program may come before or "
           "after the subcommand.\n"
        << ".SH OPTIONS\n";
    writeOptions(out, app);
    out << ".SH SUBCOMMANDS\n";
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
        out << ".SS " << usageLine(*command) << '\n' << roff(command->get_description()) << '\n';
        // A subcommand's notes end with the program's exit statuses, told once below.
        std::string notes = command->get_footer();
        if (notes.ends_with(app.get_footer())) {
            notes.erase(notes.size() - app.get_footer().size());
        }
        writeParagraphs(out, notes);
        if (!command->get_options([](const CLI::Option* o) { return o->get_positional(); })
                 .empty()) {
            writeArguments(out, *command);
        }
        writeOptions(out, *command);
    }
    out << ".SH ENVIRONMENT\n.TP\n\\fBDTL_TORVE_CONFIG\\fR\n"
        << "The host library's configuration file (JSON: its drivers); without it, one "
           "simulated driver, SIM\\-1, carries a built\\-in plant network.\n"
        << ".SH EXIT STATUS\n";
    writeParagraphs(out, app.get_footer());
    return out.str();
}

}  // namespace vesk
