#pragma once

// Opening a page in the desktop's web browser (the help, the home page):
// xdg-open, run without a shell, as the desktop's own way to choose the
// browser. What xdg-open writes goes nowhere: without a browser it wrote a
// dozen lines of complaints a press straight onto the program's standard
// error, past the bounds of its log. Whether a browser took the page is
// its exit status; a failure is told in the language table's words.

#include <QString>

#include <functional>
#include <string>

namespace ZORASRV {

// Runs xdg-open on |url|; |failed| hears why, when it could not be run or
// ended with a failure (a page the user may open by hand then). xdg-open
// may wait for the browser it started: it is left running when the
// program ends, as the browser is.
void OpenPageInBrowser(const QString& url, std::function<void(const std::string& why)> failed);

// The box's text: |page| could not be opened, |why|, and that it may be
// opened by hand.
std::string PageNotOpenedText(const std::string& page, const std::string& why);

}  // namespace ZORASRV
