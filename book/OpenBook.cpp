// Placeholder until the book lands.
#include "book/OpenBook.h"

OpenBook::~OpenBook() {}
bool OpenBook::load() { return false; }
std::string OpenBook::probe(int, const std::string&) const { return std::string(); }
void OpenBook::makeBook(const std::string&, const std::string&) {}
