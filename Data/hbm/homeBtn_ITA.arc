QMHBM LAYOUT 1
title=Menu HOME
btn1=Menu di Wii
btn2=Resetta
close=Chiudi
