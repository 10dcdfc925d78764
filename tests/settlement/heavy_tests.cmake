# Read by CTest after the discovered tests of test_settlement (a variant
# renamed in the source must be renamed here too). The shop floor's variants
# each keep three tills, two office programs and the card host busy for half
# a minute or more: each takes two test slots, and no two of them run at
# once, so that the rest of the suite is not starved and each floor meets its
# host time-outs as a till on a working machine does.
cmake_policy(VERSION 3.25)
foreach(_variant NobodyKilled KilledAtRandom KilledAtEveryStep SmallFileSystemFilled
                 ModuleGBeside ModuleWithoutReversalBeside StartInACloseOut
                 JournalHeldByAStoppedProgram DirectoryMovedBetweenRuns ReversalsRefused96
                 ClockSteppedBackADay)
  set_tests_properties(
    "Variants/ShopFloor.TheBooksAgreeWithTheHost/${_variant}  # GetParam() = ${_variant}"
    PROPERTIES PROCESSORS 2 RESOURCE_LOCK shop_floor COST 100)
endforeach()
