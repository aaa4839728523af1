# The Windows host backend (included by sys/CMakeLists.txt in a Windows build): device
# installation services and the configuration manager.
target_link_libraries(zelsys PRIVATE setupapi cfgmgr32)
