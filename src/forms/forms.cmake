target_sources(forms PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/QorTForm.h ${CMAKE_CURRENT_LIST_DIR}/QorTForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QorLocale.h ${CMAKE_CURRENT_LIST_DIR}/QorLocale.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Formtext.h
  ${CMAKE_CURRENT_LIST_DIR}/MainRules.h ${CMAKE_CURRENT_LIST_DIR}/MainRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TrackListModel.h ${CMAKE_CURRENT_LIST_DIR}/TrackListModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TrackListView.h ${CMAKE_CURRENT_LIST_DIR}/TrackListView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GroupTreeModel.h ${CMAKE_CURRENT_LIST_DIR}/GroupTreeModel.cpp)
