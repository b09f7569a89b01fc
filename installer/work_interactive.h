#ifndef KW_INSTALLER_WORK_INTERACTIVE_H
#define KW_INSTALLER_WORK_INTERACTIVE_H

class DlgMaker;

namespace driver {

// The console wizard over the pages of the given factory: driver::work_interactive runs it with the
// console factory; tests give pages of their own.
void work_interactive(DlgMaker& maker);

}  // namespace driver

#endif
