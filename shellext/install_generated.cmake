# Runs at install time: writes the program configuration file, the desktop entry and the file
# manager menu definitions with the paths of this install run.

function(orvo_install_path relative out)
    if(IS_ABSOLUTE "${relative}")
        set(${out} "${relative}" PARENT_SCOPE)
    else()
        set(${out} "${CMAKE_INSTALL_PREFIX}/${relative}" PARENT_SCOPE)
    endif()
endfunction()

function(orvo_write_installed destination content)
    set(staged "$ENV{DESTDIR}${destination}")
    message(STATUS "Installing: ${staged}")
    file(WRITE "${staged}" "${content}")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${staged}")
    set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

function(orvo_install_template source destination)
    file(READ "${ORVO_DATA_SOURCE}/${source}" text)
    string(REPLACE "@BINDIR@" "${orvo_bindir}" text "${text}")
    orvo_write_installed("${destination}" "${text}")
    set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

orvo_install_path("${ORVO_BINDIR}" orvo_bindir)
orvo_install_path("${ORVO_DATADIR}" orvo_datadir)
# The system configuration folder follows GNUInstallDirs: /etc for the prefix /usr.
if(IS_ABSOLUTE "${ORVO_SYSCONFDIR}")
    set(orvo_sysconfdir "${ORVO_SYSCONFDIR}")
elseif(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(orvo_sysconfdir "/${ORVO_SYSCONFDIR}")
else()
    set(orvo_sysconfdir "${CMAKE_INSTALL_PREFIX}/${ORVO_SYSCONFDIR}")
endif()

orvo_write_installed("${orvo_sysconfdir}/xdg/ZUDEDUZI/DudaZoreRuruduz.conf"
    "# Where starters find the encryption program.\n[ZUDEDUZI]\nExeName=${orvo_bindir}/orvo\n")
orvo_install_template(orvo.desktop.in "${orvo_datadir}/applications/orvo.desktop")
foreach(menu orvo-encrypt-here orvo-encrypt-box orvo-decrypt orvo-settings)
    orvo_install_template("dolphin/${menu}.desktop.in"
        "${orvo_datadir}/kio/servicemenus/${menu}.desktop")
    # Dolphin trusts service menus in the system folders as they are; elsewhere (a developer's
    # prefix added to XDG_DATA_DIRS) only executable ones.
    if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
        file(CHMOD "$ENV{DESTDIR}${orvo_datadir}/kio/servicemenus/${menu}.desktop"
            PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                        WORLD_READ WORLD_EXECUTE)
    endif()
endforeach()
orvo_install_template(thunar/uca.xml.in "${orvo_datadir}/orvo/thunar/uca.xml")

# Nautilus reads extension modules from one folder only; say where this install put the module.
orvo_install_path("${ORVO_NAUTILUS_MODULE_DIR}" orvo_module_dir)
if(orvo_module_dir STREQUAL ORVO_NAUTILUS_EXTENSION_DIR)
    message(STATUS "Nautilus module: ${orvo_module_dir}/libnautilus-orvo.so (Nautilus's own "
                   "extension folder)")
else()
    message(STATUS "Nautilus module: ${orvo_module_dir}/libnautilus-orvo.so\n"
        "   Nautilus reads extension modules only from its own folder "
        "${ORVO_NAUTILUS_EXTENSION_DIR}; link the module there (or install with the prefix "
        "/usr, or use the Debian package) for the menu to appear in Nautilus.")
endif()
