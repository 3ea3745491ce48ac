# orvo_add_test(<name> SOURCES ... LIBS ... [GUI] [SERIAL] [SLOW])
# One GoogleTest binary per subsystem. GUI suites get the label "gui" and run offscreen; SLOW
# suites get "slow" and run only in the release build; all others get "core" and run a second
# time in the sanitizer build.
function(orvo_add_test name)
    cmake_parse_arguments(ARG "GUI;SERIAL;SLOW" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE orvo_test_support ${ARG_LIBS} GTest::gtest GTest::gmock)
    set(label core)
    set(env "")
    if(ARG_GUI)
        set(label gui)
        list(APPEND env "QT_QPA_PLATFORM=offscreen")
    elseif(ARG_SLOW)
        set(label slow)
    endif()
    set(props LABELS ${label} TIMEOUT 900)
    if(ARG_SERIAL)
        list(APPEND props RUN_SERIAL TRUE)
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES ${props} ENVIRONMENT "${env}")
endfunction()

# Adds every sub-folder of the current folder that has a CMakeLists.txt; app/ and panes/ only
# with the GUI (tests/wizards/ holds toolkit-free suites and keeps its GUI suites behind
# ORVO_BUILD_GUI itself).
function(orvo_add_child_folders)
    file(GLOB children LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}"
         "${CMAKE_CURRENT_SOURCE_DIR}/*")
    list(SORT children)
    foreach(child IN LISTS children)
        if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt" AND NOT child STREQUAL "support")
            if(ORVO_BUILD_GUI OR NOT child MATCHES "^(app|panes)$")
                add_subdirectory(${child})
            endif()
        endif()
    endforeach()
endfunction()
