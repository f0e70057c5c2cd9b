// Symbols and source lines for the debugger, from the files assemblers
// write: ld65's label file (-Ln, VICE's "al C000 .name" lines), lists of
// "NAME = &1234", "NAME EQU $1234" or "NAME 1234", and ca65/ld65 debug
// information (--dbgfile), which also maps source lines to addresses.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct Symbol {
  std::string name;
  uint16_t address;
  bool label;  // a place in the code or data (shown in disassembly), not a constant
};

// One source line's code: the bytes from address (size of them).
struct SourceSpan {
  int file;  // index into SymbolTable::files
  int line;  // from 1
  uint16_t address;
  uint16_t size;
  bool macro;  // a line of a macro's body, in one of its expansions
};

struct SymbolTable {
  std::vector<Symbol> symbols;  // in address order, names in load order within one
  std::map<std::string, uint16_t> by_name;
  std::vector<std::string> files;         // source files of the debug information, as given
  std::vector<std::string> file_folders;  // the folder each debug file was read from
  std::vector<SourceSpan> spans;          // ordered by file, then line
};

// Loads a symbol or debug file into the table (symbols already there stay,
// a name given again takes the new address). False with a message naming the
// file and line when it is not one of the formats or cannot be read.
bool LoadSymbolFile(SymbolTable& table, const std::string& path, std::string* error);
// The same from text (name is for messages; folder resolves relative source
// paths of debug information).
bool LoadSymbolText(SymbolTable& table, const std::string& text, const std::string& name,
                    const std::string& folder, std::string* error);
void ClearSymbols(SymbolTable& table);

// A hexadecimal value as label files and the debugger's users write it:
// &, $, 0x or no prefix, at most eight digits.
bool ParseHexValue(const std::string& text, uint32_t* value);

bool FindSymbol(const SymbolTable& table, const std::string& name, uint16_t* address);
// The name for an address: a label at it (with constants: any symbol),
// global names before local ones (ca65's "@name" and "name::local"); nullptr
// when none.
const Symbol* SymbolAt(const SymbolTable& table, uint16_t address, bool constants = false);
// "name" or "name+3": the nearest symbol at or below the address within
// limit bytes; empty when none.
std::string NearestLabel(const SymbolTable& table, uint16_t address, int limit = 256);

// The source line of the code at address (the innermost span holding it).
bool SourceLineAt(const SymbolTable& table, uint16_t address, std::string* file, int* line);
// The addresses of a source line's code. A line with none moves on to the
// next line of the file that has code (within 50 lines): *line says which.
// The file is matched by its path as given, resolved against its debug file's
// folder, or by its name alone.
std::vector<uint16_t> LineAddresses(const SymbolTable& table, const std::string& path, int* line);
// The file index for a path as a client names it; -1 when none matches.
int FindSourceFile(const SymbolTable& table, const std::string& path);
// The full path of a source file (resolved against its debug file's folder).
std::string SourcePath(const SymbolTable& table, int file);
