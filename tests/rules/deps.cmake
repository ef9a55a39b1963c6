# The rules with no screen (fm_rules): the telegram record and builders, the
# transfer rules, the reading of transfer files, the list rows. Built without
# widgets or a QApplication, with GoogleTest's own main, so that the rules
# are seen to need none.
set(FM_TEST_SUPPORT fm_testcore GTest::gtest_main)
set(FM_TEST_DEPS fm_rules)
