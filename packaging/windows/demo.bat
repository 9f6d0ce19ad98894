@echo off
rem The simulator and the viewer together, in this folder: fft2-sim sends
rem the stream that par_ui's group and port name, dulmo shows it, and the
rem simulator is ended when the viewer ends (Escape).
cd /d "%~dp0"
start "fft2-sim" /b fft2-sim.exe --channels 2
dulmo.exe
taskkill /im fft2-sim.exe /f >nul 2>&1
