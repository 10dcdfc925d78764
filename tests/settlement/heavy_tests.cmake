# The shop floor's variants each keep three tills, two office programs and the
# card host busy for a minute or more: each counts for two processors, and no
# two of them run at once, so that the rest of the suite is not starved and
# each floor meets its host time-outs as a till on a working machine does.
# The properties are set once ctest has discovered the tests, by a file it
# reads after the discovered list.
set(_heavy ${CMAKE_CURRENT_BINARY_DIR}/heavy_tests_properties.cmake)
file(WRITE ${_heavy} "
foreach(_variant NobodyKilled KilledAtRandom KilledAtEveryStep SmallFileSystemFilled)
  set_tests_properties(\"Variants/ShopFloor.TheBooksAgreeWithTheHost/\${_variant}\"
                       PROPERTIES PROCESSORS 2 RESOURCE_LOCK shop_floor COST 100)
endforeach()
")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_heavy})
