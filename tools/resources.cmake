# The resource tools: rescomp compiles resource definitions into a resource
# container, reslist lists a file's resources and iconpng renders an icon
# resource to PNG.
find_package(PNG REQUIRED)

add_executable(rescomp rescomp.cpp)
target_link_libraries(rescomp PRIVATE ombrel_app ombrel_warnings)

add_executable(reslist reslist.cpp)
target_link_libraries(reslist PRIVATE ombrel_storage ombrel_warnings)

# iconpng takes only the colour map from the interface kit and its palette
# from the display layer, not the kits themselves, so that it runs where no display library is.
add_executable(iconpng iconpng.cpp ${CMAKE_CURRENT_LIST_DIR}/../platform/interface/ColorMap.cpp
	${CMAKE_CURRENT_LIST_DIR}/../platform/display/SystemPalette.cpp)
target_include_directories(iconpng PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../platform/interface
	${CMAKE_CURRENT_LIST_DIR}/../platform/display)
target_link_libraries(iconpng PRIVATE ombrel_storage PNG::PNG ombrel_warnings)

# ombrel_attach_resources(TARGET DEFINITIONS): after each link of TARGET,
# the resources compiled from DEFINITIONS (a path relative to the calling
# folder) go into its section .ombrel.resources. A section that is not
# loaded but has contents is one that strip keeps, so a stripped program
# still has them. A change of the definitions links the target again, so the
# two never disagree.
function(ombrel_attach_resources target definitions)
	get_filename_component(definitions ${definitions} ABSOLUTE)
	set(container ${CMAKE_CURRENT_BINARY_DIR}/${target}.resources)
	add_dependencies(${target} rescomp)
	set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${definitions})
	add_custom_command(TARGET ${target} POST_BUILD
		COMMAND rescomp -o ${container} ${definitions}
		COMMAND ${CMAKE_OBJCOPY} --add-section .ombrel.resources=${container}
			--set-section-flags .ombrel.resources=readonly,contents $<TARGET_FILE:${target}>
		COMMENT "Attaching the resources of ${target}"
		VERBATIM)
endfunction()

# A program with the application's resources, for the tests of the tools.
add_executable(restarget restarget.cpp)
target_link_libraries(restarget PRIVATE ombrel_storage ombrel_warnings)
ombrel_attach_resources(restarget ../resources/Ombrel.rdef)
