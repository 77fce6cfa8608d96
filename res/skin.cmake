# Skin bitmaps (":/bitmap/<id>") and the application icon (":/icon/128").
# The files in res/skin/ come from the artwork tool (tools/artwork), committed;
# the normal build does not run the tool.
set(zq3_skin_ids 131 132 133 134 135 136 137 138 139 140 141 142 143 144 145 146 147 148
                 149 150 151 152 153 154 155 156 157 158 159 170 171 172 173 174 175 176
                 180 181 182 183)
set(zq3_skin_files)
foreach(id IN LISTS zq3_skin_ids)
  set(file ${CMAKE_CURRENT_SOURCE_DIR}/skin/${id}.bmp)
  set_source_files_properties(${file} PROPERTIES QT_RESOURCE_ALIAS bitmap/${id})
  list(APPEND zq3_skin_files ${file})
endforeach()
set(zq3_icon_file ${CMAKE_CURRENT_SOURCE_DIR}/skin/icon128.png)
set_source_files_properties(${zq3_icon_file} PROPERTIES QT_RESOURCE_ALIAS icon/128)
list(APPEND zq3_skin_files ${zq3_icon_file})
qt_add_resources(zq3_gui "skin" PREFIX "/" BASE ${CMAKE_CURRENT_SOURCE_DIR}/skin FILES ${zq3_skin_files})

# The tool that draws those files, for regenerating them and for the test that
# checks they are what it draws (a tool of the Linux build).
if(NOT WIN32 AND NOT TARGET zq3-artwork)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tools/artwork ${PROJECT_BINARY_DIR}/tools/artwork)
endif()
