# MenuTitle: X


#MenuTitle: late
