# Read by CTest after the discovered tests of test_batch (a test renamed in
# the source must be renamed here too).
cmake_policy(VERSION 3.25)
set_tests_properties("TransmitIsoHost.RunKilledTenTimesWhileAnAnswerIsHeldResumesWithoutSendingTwice"
                     PROPERTIES PROCESSORS 2)
