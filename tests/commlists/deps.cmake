# The communication window's lists: the list grid, the file lists, the
# window's lists end to end against the host simulator, and the fit of every
# list's widest values (whose received detail list reads a result-code table
# written with fm_pxwrite).
set(FM_TEST_DEPS fm_session fm_hostsim fm_pxwrite)
find_package(Qt6 REQUIRED COMPONENTS Test)
list(APPEND FM_TEST_DEPS Qt6::Test)
