QMHBM LAYOUT 1
title=HOME-Menü
btn1=Wii-Menü
btn2=Reset
close=Schließen
