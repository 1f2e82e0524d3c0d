QMHBM LAYOUT 1
title=Menú HOME
btn1=Menú de Wii
btn2=Reiniciar
close=Cerrar
